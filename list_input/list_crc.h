// The check a distribution nodelist carries in its own first line:
//
//   ;A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 12345
//
// The number after the last colon (0-65535) is the CRC-16 of the list's body:
// every byte after the first line's line end up to, not including, the end
// mark or the physical end. The end mark is a Ctrl-Z (1Ah) where a line
// starts (the first line's too); a Ctrl-Z inside a line is text, counted as
// the reader keeps it (runtime/common/edition_policies.h, the native edition). The CRC is
// polynomial 1021h, initial value 0, most significant bit first, no final xor.
//
// Lists travel through systems that rewrite their line ends, so the body is
// checked with its line ends as the publisher wrote them: a CR LF, a lone LF
// and a lone CR each count as the two bytes CR LF. A list copied with LF-only
// lines still matches its header.
//
// The first line is the header when it starts with ';' (a UTF-8 byte-order
// mark before it is allowed) and ends, trailing blanks aside, in ':' followed
// by optional blanks and decimal digits of value 65535 at most. Its
// day number is the number after "Day number" (any case), when there is one.
// A list whose first line is no such header is unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "list_input/list_header.h"
#include "vocabulary/crc_verdict.h"

namespace list_input {

struct ListCrcResult {
  CrcVerdict verdict = CrcVerdict::kUnchecked;
  uint16_t stated_crc = 0;    // from the header; 0 when unchecked
  uint16_t computed_crc = 0;  // of the body; 0 where no CRC is stated (the body is not looked at)
  int day = 0;                // after "Day number" in the first line; 0 when none
  CivilDate date;             // the date the first line states, if any
};

// Fed the list's raw bytes in pieces of any size, as they are read.
class ListCrc {
 public:
  void Feed(const uint8_t* bytes, size_t size);
  // The verdict on all that was fed. Call once, after the last Feed.
  ListCrcResult Finish();
  // The day number and date the first line states, once it has been fed
  // whole; the verdict unchecked.
  ListCrcResult Stated() const;

 private:
  void FeedFirstLine(const uint8_t*& bytes, const uint8_t* end);
  // The first line as far as it is kept, without a byte-order mark.
  std::string HeaderLine() const;
  void FeedBody(const uint8_t* bytes, const uint8_t* end);

  std::string first_line_;  // as much of it as a header can use
  bool first_line_too_long_ = false;
  bool in_first_line_ = true;
  bool skip_lf_ = false;       // the first line ended in CR: an LF right after belongs to it
  bool previous_cr_ = false;   // the body's last byte so far was a CR
  bool at_line_start_ = true;  // the body's last byte so far ended a line, or there was none
  bool ended_ = false;         // a Ctrl-Z was met
  uint16_t crc_ = 0;
};

// CRC-16 (1021h, MSB first, no final xor) of `size` bytes, continuing from
// `crc` (0 for a fresh start).
uint16_t Crc16(uint16_t crc, const uint8_t* bytes, size_t size);

}  // namespace list_input
