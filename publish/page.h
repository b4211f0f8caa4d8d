// What the two pages share: their head and style, the list's facts, and an
// entry's row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "publish/facts.h"

namespace publish {

// The list's bytes as escaped page text.
std::string PageText(std::string_view list_bytes);

// "12,345".
std::string Grouped(uint64_t number);

// "Friday, 3 January 1997", or empty when the list states no date.
std::string LongDate(const ListFacts& facts);

// "Friday, 3 January 1997, day 003", what there is of it, escaped; `none`
// when the list states neither.
std::string DateAndDay(const ListFacts& facts, std::string_view none);

// The doctype to the opening of <body>; `title` is plain text. The page's
// Content-Security-Policy allows its own style and, with `search`, the
// search's script, by their hashes, and nothing else: nothing from outside.
void AppendPageStart(std::string* out, std::string_view title, bool search = false);
// The footer and the end of the page, with `search` the search's script.
void AppendPageEnd(std::string* out, bool search = false);

// SHA-256 of the bytes, as its 32 bytes; and bytes as Base64: what a
// Content-Security-Policy's hash source is made of.
std::string Sha256(std::string_view bytes);
std::string Base64(std::string_view bytes);

// "nodelist.362 with nodediff.003 applied", escaped.
void AppendFilesRead(std::string* out, const ListFacts& facts);

// The CRC's verdict as a tile (<li>): matched, mismatched or unchecked.
void AppendCrcTile(std::string* out, const ListFacts& facts);

// An entry's row: its label and address, name, node lines of its scope, and
// below them its place and its other counts; then `more` (page text), if
// any, on a line of its own.
void AppendRow(std::string* out, const Entry& entry, std::string_view more);

}  // namespace publish
