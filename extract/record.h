// Recognising the nodelist records that the extraction run lists, and cutting
// their fields. Pure functions: no state, no files, no failures.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"

struct RecordFields {
  ShortText Number;
  ShortText Name;      // never empty: "n/a" stands for an empty field
  ShortText Location;  // never empty: "n/a" stands for an empty field
};

enum class RecordKind : uint8_t { kOther, kZone, kRegion, kHost, kBoss };

// The characters from `first` to `last`, "a" to "z" upper-cased.
ShortText UpperSlice(const ShortText& text, int16_t first, int16_t last);

// Position of the first separator at or after `start`, start - 1 when none follows.
uint8_t NextComma(int16_t start, const ShortText& text, const ShortText& separator);

// Every "_" becomes a blank; the length stays.
ShortText UnderscoresToSpaces(const ShortText& text);

// Number, name and location of a Zone or Host line (keyword_length 4) or a
// Region line (6).
RecordFields CutRecordFields(const ShortText& line, int keyword_length);

// True when the first characters of `line`, upper-cased, are `keyword`.
bool HasKeyword(const ShortText& line, const ShortText& keyword);

// The kind of record that `line` opens, by its keyword.
RecordKind KindOfRecord(const ShortText& line);
// Whether a line that begins with `first` may open a record at all: every
// other line is kOther without its text looked at.
bool MayOpenRecord(char first);
