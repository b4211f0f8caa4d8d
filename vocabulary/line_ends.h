// How the lines of a list end, decided once for all who read lists: the text
// layer, the NODEDIFF applier, the choice of the newest list and the CRC
// check. A line ends at a carriage return, at a line feed, or at the two
// together (CR LF), which are one line end; where an edition takes a lone
// line feed for text, the text layer says so (LineEnds). Ctrl-Z, the end
// mark, ends a list's text. Pure: it includes nothing but the standard
// library's, so that every layer may include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint8_t kCarriageReturn = 0x0D;
inline constexpr uint8_t kLineFeed = 0x0A;
inline constexpr uint8_t kEndMark = 0x1A;

// What ends a line, by edition.
enum class LineEnds : uint8_t {
  kCarriageReturn,            // CR or CR LF end a line; a lone LF is text
  kCarriageReturnOrLineFeed,  // CR, CR LF or LF end a line
};

inline constexpr bool IsLineEnd(uint8_t byte) {
  return byte == kCarriageReturn || byte == kLineFeed;
}

// Splits the first line off `text`: *line without its line end, *rest after
// it. False when `text` holds no line end (the line may go on past it).
inline bool SplitLine(std::string_view text, std::string_view* line, std::string_view* rest) {
  size_t end = 0;
  while (end < text.size() && !IsLineEnd(static_cast<uint8_t>(text[end]))) ++end;
  if (end == text.size()) return false;
  size_t after = end + 1;
  if (static_cast<uint8_t>(text[end]) == kCarriageReturn && after < text.size() &&
      static_cast<uint8_t>(text[after]) == kLineFeed)
    ++after;
  *line = text.substr(0, end);
  *rest = text.substr(after);
  return true;
}
