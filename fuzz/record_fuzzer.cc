// The record operations on arbitrary lines: the keyword kinds exclude one
// another, Name and Location are never empty, every field lies within its
// line, and each operation gives what its rule, written out plainly over
// std::string below, gives.
//
// Input: two 16-bit little-endian numbers (the first and last position of an
// UpperSlice), then the line (cut at 255 characters).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extract/record.h"
#include "fuzz/require.h"

namespace {

std::string Text(const ShortText& text) { return std::string(text.View()); }

// Substring as the rules give it, 1-based.
std::string PlainSubstring(const std::string& text, int start, int count) {
  if (count < 1) return "";
  if (start < 1) start = 1;
  if (start > static_cast<int>(text.size())) return "";
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

// The first comma at or after `start`, start - 1 where none follows.
int PlainNextComma(int start, const std::string& text) {
  std::string rest = PlainSubstring(text, start, static_cast<int>(text.size()) - start + 1);
  size_t p = rest.find(',');
  return start + (p == std::string::npos ? 0 : static_cast<int>(p) + 1) - 1;
}

struct PlainFields {
  std::string number, name, location;
};

PlainFields PlainCut(const std::string& line, int k) {
  int c1 = PlainNextComma(k + 1, line);
  int c2 = PlainNextComma(c1 + 1, line);
  int c3 = PlainNextComma(c2 + 1, line);
  int c4 = PlainNextComma(c3 + 1, line);
  if (c2 == c1) c2 = static_cast<int>(line.size()) + 1;
  PlainFields f{PlainSubstring(line, k + 2, c2 - c1 - 1), PlainSubstring(line, c2 + 1, c3 - c2 - 1),
                PlainSubstring(line, c3 + 1, c4 - c3 - 1)};
  if (f.name.empty()) f.name = "n/a";
  if (f.location.empty()) f.location = "n/a";
  return f;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool PlainKeyword(const std::string& line, const std::string& keyword) {
  return Upper(line.substr(0, keyword.size())) == keyword;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int16_t first = static_cast<int16_t>(data[0] | data[1] << 8);
  const int16_t last = static_cast<int16_t>(data[2] | data[3] << 8);
  const ShortText line(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4));
  const std::string plain = Text(line);
  const int length = line.Length();

  // Keywords: at most one kind, the one its keyword test names.
  const char* const keywords[] = {"ZONE", "REGION", "HOST", "BOSS"};
  const RecordKind kinds[] = {RecordKind::kZone, RecordKind::kRegion, RecordKind::kHost,
                              RecordKind::kBoss};
  int matches = 0;
  RecordKind expected = RecordKind::kOther;
  for (int i = 0; i < 4; ++i) {
    bool holds = HasKeyword(line, keywords[i]);
    Require(holds == PlainKeyword(plain, keywords[i]));
    Require(holds ==
            (UpperSlice(line, 1, static_cast<int16_t>(std::string_view(keywords[i]).size())) ==
             ShortText(keywords[i])));
    if (holds) {
      ++matches;
      expected = kinds[i];
    }
  }
  Require(matches <= 1);
  Require(KindOfRecord(line) == expected);

  // Cutting: the fields of a Zone or Host line (K = 4) and of a Region line
  // (K = 6), each of which is at least K characters long.
  for (int k : {4, 6}) {
    RecordFields fields = CutRecordFields(line, k);  // also on shorter lines: it must not fail
    if (length < k) continue;
    PlainFields want = PlainCut(plain, k);
    Require(Text(fields.Number) == want.number && Text(fields.Name) == want.name &&
            Text(fields.Location) == want.location);
    Require(!fields.Name.Empty() && !fields.Location.Empty());
    Require(plain.compare(static_cast<size_t>(k + 1 < length ? k + 1 : length),
                          fields.Number.Length(), Text(fields.Number)) == 0);
    Require(fields.Name == ShortText("n/a") || plain.find(Text(fields.Name)) != std::string::npos);
    Require(fields.Location == ShortText("n/a") ||
            plain.find(Text(fields.Location)) != std::string::npos);
  }

  // NextComma within its contract (start from 1 to length + 1); outside it
  // only must not fail.
  const ShortText comma(",");
  NextComma(first, line, comma);
  for (int start = 1; start <= length + 1; ++start) {
    Require(NextComma(static_cast<int16_t>(start), line, comma) == PlainNextComma(start, plain));
  }

  // UpperSlice from a position of the text on (positions start at 1).
  if (first >= 1) {
    int to = last < length ? last : length;
    std::string want = first <= to ? Upper(plain.substr(static_cast<size_t>(first - 1),
                                                        static_cast<size_t>(to - first + 1)))
                                   : "";
    Require(Text(UpperSlice(line, first, last)) == want);
  }

  // UnderscoresToSpaces: the same length, no underscore left, nothing else changed.
  ShortText spaced = UnderscoresToSpaces(line);
  Require(spaced.Length() == length);
  for (int i = 1; i <= length; ++i) Require(spaced.At(i) == (line.At(i) == '_' ? ' ' : line.At(i)));
  return 0;
}
