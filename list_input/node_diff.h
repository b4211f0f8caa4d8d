// The weekly NODEDIFF: the changes that turn one distribution list into the
// next. Its first line is the first line of the list it changes (the old
// list); then come commands, each alone on its line:
//
//   An  the next n lines of the diff are lines of the new list
//   Cn  the next n lines of the old list are copied into it
//   Dn  the next n lines of the old list are left out
//
// The commands work from the old list's first line on (that line included),
// so a diff usually starts with D1 or more and adds the new list's own first
// line with its new date and CRC.
//
// A diff is told from a list by its content: its first line is a header (it
// starts with ';') and its second line is a command. No list has a command
// for its second line.
//
// Applying is streamed: the old list and the diff are read as the new list
// is asked for, a line at a time or less, so that memory stays the same
// whatever their size. Lines end as the text layer reads them (CR LF, LF or
// CR); each line keeps its own line end, and a last line without one gets CR
// LF. A Ctrl-Z at the start of a line ends the old list and the diff.
//
// What a diff makes is held to kLargestMadeList: each diff may add as much
// as it holds, and a chain of them grows its list at every step, while every
// list but the last is held whole in the temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "list_input/list_reader.h"

namespace list_input {

// The most bytes a list made by a diff may hold: twenty times the largest
// list there is; its temporary folder holds at most two such lists at once.
constexpr uint64_t kLargestMadeList = uint64_t{64} << 20;

// Whether these are the first two lines of a diff (line ends not included).
bool LooksLikeDiff(std::string_view first_line, std::string_view second_line);

// Whether a file's first bytes (two lines of them at least) are a diff's.
bool HeadLooksLikeDiff(std::string_view head);

// The first line of the new list, as the first lines of a diff show it: the
// first line its first A command adds, after any D commands. Empty when
// those lines do not show it.
std::string_view NewFirstLineOfDiff(const std::vector<std::string_view>& lines);

class DiffApplier : public ListSource {
 public:
  // Neither source is owned; both must outlive the applier.
  DiffApplier(ListSource* old_list, ListSource* diff);

  // The new list's bytes. Failures: kDamagedDiff (a line that is no command,
  // the diff ending among the lines it adds, a new list larger than
  // kLargestMadeList), kDiffMismatch (its first line
  // is not the old list's, or it copies or leaves out lines beyond the old
  // list's end), and whatever reading either source gave.
  [[nodiscard]] ListStatus Read(void* buffer, size_t size, size_t* got) override;

 private:
  // One source read a line at a time, through its own buffer.
  class Lines {
   public:
    explicit Lines(ListSource* source) : source_(source) {}
    // The next line's text, at most `limit` bytes of it (the rest passed
    // over), without its line end; false at the end.
    bool TakeLine(std::string* text, size_t limit);
    // The same without taking the line: it is read again after.
    bool PeekLine(std::string* text, size_t limit);
    // Copies from the current line into `out` (up to `room` bytes), with its
    // line end; true once the whole line is copied (or passed over when `out`
    // is null). Adds CR LF to a last line that lacks one.
    bool CopyLine(uint8_t* out, size_t room, size_t* copied);
    bool AtEnd();
    const ListStatus& failure() const { return failure_; }
    uint64_t lines_taken() const { return lines_taken_; }

   private:
    bool Fill();
    const uint8_t* FindLineEnd();

    ListSource* source_;
    uint8_t buffer_[64 * 1024];
    size_t start_ = 0;
    size_t end_ = 0;
    // Where the next CR and the next LF are known to be (or end_ when there
    // is none up to end_), so that LF-only text is not searched for CRs
    // again for every line.
    size_t next_cr_ = 0;
    size_t next_lf_ = 0;
    bool at_end_ = false;    // the source has no more bytes, or a Ctrl-Z started a line
    bool in_line_ = false;   // CopyLine is part-way into a line
    bool after_cr_ = false;  // the line's text ended in a CR whose LF may follow
    int pending_end_ = 0;    // bytes of an added CR LF still to give
    ListStatus failure_;
    uint64_t lines_taken_ = 0;
  };

  enum class Step : uint8_t { kStart, kCommand, kAdding, kCopying, kLeavingOut, kDone };

  ListStatus Fail(ListStatus error);
  ListStatus Produce(uint8_t* out, size_t size, size_t* got);
  ListStatus NextCommand();

  Lines old_;
  Lines diff_;
  Step step_ = Step::kStart;
  uint64_t count_ = 0;  // lines left of the command under way
  uint64_t made_ = 0;   // bytes of the new list given so far
  ListStatus failure_;
};

}  // namespace list_input
