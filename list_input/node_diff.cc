#include "list_input/node_diff.h"

#include <cstring>

#include "vocabulary/line_ends.h"

namespace list_input {
namespace {

constexpr size_t kUnknown = SIZE_MAX;
// First lines are compared up to this many bytes: a header is one short line.
constexpr size_t kFirstLineLimit = 4096;
// A command is a letter and at most nine digits; a longer line is none.
constexpr size_t kCommandLimit = 64;
constexpr size_t kMostDigits = 9;

std::string_view TrimmedEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The command a line holds: its letter, and its count in *count; 0 when none.
char CommandOf(std::string_view line, uint64_t* count) {
  line = TrimmedEnd(line);
  if (line.size() < 2 || line.size() > 1 + kMostDigits) return 0;
  if (line[0] != 'A' && line[0] != 'C' && line[0] != 'D') return 0;
  uint64_t value = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(line[i] - '0');
  }
  *count = value;
  return line[0];
}

// What a line looks like in a message: its first bytes, control characters
// shown as '?'.
std::string Shown(std::string_view line) {
  std::string shown(line.substr(0, 20));
  for (char& c : shown)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  return "\"" + shown + (line.size() > 20 ? "...\"" : "\"");
}

}  // namespace

bool LooksLikeDiff(std::string_view first_line, std::string_view second_line) {
  uint64_t count;
  return !first_line.empty() && first_line[0] == ';' && CommandOf(second_line, &count) != 0;
}

bool HeadLooksLikeDiff(std::string_view head) {
  std::string_view first, second, rest;
  return SplitLine(head, &first, &rest) && SplitLine(rest, &second, &rest) &&
         LooksLikeDiff(first, second);
}

std::string_view NewFirstLineOfDiff(const std::vector<std::string_view>& lines) {
  for (size_t i = 1; i < lines.size(); ++i) {
    uint64_t count = 0;
    const char command = CommandOf(lines[i], &count);
    if (command == 'D') continue;
    if (command == 'A' && count > 0 && i + 1 < lines.size()) return lines[i + 1];
    break;
  }
  return std::string_view();
}

// ---------------------------------------------------------------------------
// Lines

bool DiffApplier::Lines::Fill() {
  if (at_end_) return false;
  start_ = end_ = 0;
  next_cr_ = next_lf_ = kUnknown;
  size_t got = 0;
  ListStatus error = source_->Read(buffer_, sizeof buffer_, &got);
  if (!error.ok()) failure_ = error;
  if (!error.ok() || got == 0) {
    at_end_ = true;
    return false;
  }
  end_ = got;
  return true;
}

const uint8_t* DiffApplier::Lines::FindLineEnd() {
  if (next_cr_ == kUnknown || next_cr_ < start_) {
    const void* cr = std::memchr(buffer_ + start_, kCarriageReturn, end_ - start_);
    next_cr_ =
        cr != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - buffer_) : end_;
  }
  if (next_lf_ == kUnknown || next_lf_ < start_) {
    const void* lf = std::memchr(buffer_ + start_, kLineFeed, end_ - start_);
    next_lf_ =
        lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - buffer_) : end_;
  }
  const size_t first = next_cr_ < next_lf_ ? next_cr_ : next_lf_;
  return first < end_ ? buffer_ + first : nullptr;
}

bool DiffApplier::Lines::AtEnd() {
  if (in_line_ || pending_end_ > 0) return false;
  if (start_ == end_ && !Fill()) return true;
  if (buffer_[start_] == kEndMark) {
    at_end_ = true;
    start_ = end_;
    return true;
  }
  return false;
}

bool DiffApplier::Lines::CopyLine(uint8_t* out, size_t room, size_t* copied) {
  *copied = 0;
  const bool passing = out == nullptr;
  auto give = [&](uint8_t byte) {
    if (!passing) out[(*copied)++] = byte;
  };
  auto has_room = [&] { return passing || *copied < room; };
  auto line_done = [&] {
    in_line_ = false;
    after_cr_ = false;
    ++lines_taken_;
    return true;
  };
  in_line_ = true;
  for (;;) {
    if (pending_end_ > 0) {
      while (pending_end_ > 0 && has_room())
        give(pending_end_-- == 2 ? kCarriageReturn : kLineFeed);
      if (pending_end_ > 0) return false;
      return line_done();
    }
    if (start_ == end_ && !Fill()) {
      if (!failure_.ok()) return false;
      // The source ended inside the line: a CR ended it, or CR LF is added.
      if (after_cr_) return line_done();
      pending_end_ = 2;
      continue;
    }
    if (after_cr_) {
      if (buffer_[start_] != kLineFeed) return line_done();
      if (!has_room()) return false;
      give(kLineFeed);
      ++start_;
      return line_done();
    }
    const uint8_t* line_end = FindLineEnd();
    const size_t text_end = line_end != nullptr ? static_cast<size_t>(line_end - buffer_) : end_;
    size_t take = text_end - start_;
    if (!passing && take > room - *copied) take = room - *copied;
    if (!passing) std::memcpy(out + *copied, buffer_ + start_, take);
    *copied += passing ? 0 : take;
    start_ += take;
    if (start_ < text_end) return false;  // no more room
    if (line_end == nullptr) continue;    // the line goes on in the next piece
    if (!has_room()) return false;
    const uint8_t byte = buffer_[start_++];
    give(byte);
    if (byte == kLineFeed) return line_done();
    after_cr_ = true;
  }
}

bool DiffApplier::Lines::TakeLine(std::string* text, size_t limit) {
  text->clear();
  if (AtEnd()) return false;
  uint8_t piece[256];
  size_t copied = 0;
  bool whole;
  do {
    whole = CopyLine(piece, sizeof piece, &copied);
    if (!failure_.ok()) return false;
    const size_t room = limit + 2 - text->size();  // room for the line end too
    text->append(reinterpret_cast<const char*>(piece), copied < room ? copied : room);
  } while (!whole);
  while (!text->empty() && (text->back() == '\r' || text->back() == '\n')) text->pop_back();
  if (text->size() > limit) text->resize(limit);
  return true;
}

bool DiffApplier::Lines::PeekLine(std::string* text, size_t limit) {
  text->clear();
  if (AtEnd()) return false;
  // The whole line into the buffer, unless it is longer than the buffer.
  while (FindLineEnd() == nullptr && end_ - start_ < sizeof buffer_) {
    std::memmove(buffer_, buffer_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    next_cr_ = next_lf_ = kUnknown;
    size_t got = 0;
    ListStatus error = source_->Read(buffer_ + end_, sizeof buffer_ - end_, &got);
    if (!error.ok()) {
      failure_ = error;
      return false;
    }
    if (got == 0) break;
    end_ += got;
  }
  const uint8_t* line_end = FindLineEnd();
  size_t length = (line_end != nullptr ? static_cast<size_t>(line_end - buffer_) : end_) - start_;
  text->assign(reinterpret_cast<const char*>(buffer_ + start_), length < limit ? length : limit);
  return true;
}

// ---------------------------------------------------------------------------
// The applier

DiffApplier::DiffApplier(ListSource* old_list, ListSource* diff) : old_(old_list), diff_(diff) {}

ListStatus DiffApplier::Fail(ListStatus error) {
  failure_ = error;
  return error;
}

ListStatus DiffApplier::NextCommand() {
  std::string line;
  for (;;) {
    if (!diff_.TakeLine(&line, kCommandLimit)) {
      if (!diff_.failure().ok()) return diff_.failure();
      step_ = Step::kDone;
      return ListStatus();
    }
    if (TrimmedEnd(line).empty()) continue;
    switch (CommandOf(line, &count_)) {
      case 'A': step_ = Step::kAdding; return ListStatus();
      case 'C': step_ = Step::kCopying; return ListStatus();
      case 'D': step_ = Step::kLeavingOut; return ListStatus();
      default:
        return {ListFault::kDamagedDiff, 0,
                "line " + std::to_string(diff_.lines_taken()) + " is no command: " + Shown(line)};
    }
  }
}

ListStatus DiffApplier::Read(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!failure_.ok()) return failure_;
  ListStatus error = Produce(static_cast<uint8_t*>(buffer), size, got);
  if (error.ok() && (made_ += *got) > kLargestMadeList)
    error =
        Fail({ListFault::kDamagedDiff, 0,
              "cannot be applied: the list it makes grows past " +
                  std::to_string(kLargestMadeList >> 20) + " MB, more than any nodelist holds"});
  if (!error.ok()) *got = 0;
  return error;
}

ListStatus DiffApplier::Produce(uint8_t* out, size_t size, size_t* got) {
  while (*got < size && step_ != Step::kDone) {
    switch (step_) {
      case Step::kStart: {
        std::string diff_first, old_first;
        if (!diff_.TakeLine(&diff_first, kFirstLineLimit)) {
          if (!diff_.failure().ok()) return Fail(diff_.failure());
          return Fail({ListFault::kDamagedDiff, 0, "the diff is empty"});
        }
        old_.PeekLine(&old_first, kFirstLineLimit);
        if (!old_.failure().ok()) return Fail(old_.failure());
        if (diff_first != old_first)
          return Fail({ListFault::kDiffMismatch, 0, "its first line is not the list's first line"});
        step_ = Step::kCommand;
        break;
      }
      case Step::kCommand: {
        ListStatus error = NextCommand();
        if (!error.ok()) return Fail(error);
        break;
      }
      case Step::kAdding:
      case Step::kCopying:
      case Step::kLeavingOut: {
        if (count_ == 0) {
          step_ = Step::kCommand;
          break;
        }
        Lines& from = step_ == Step::kAdding ? diff_ : old_;
        if (from.AtEnd()) {
          if (!from.failure().ok()) return Fail(from.failure());
          if (step_ == Step::kAdding)
            return Fail({ListFault::kDamagedDiff, 0, "the diff ends among the lines it adds"});
          return Fail({ListFault::kDiffMismatch, 0,
                       std::string(step_ == Step::kCopying ? "it copies" : "it leaves out") +
                           " lines past the list's end (line " +
                           std::to_string(old_.lines_taken() + 1) + ")"});
        }
        size_t copied = 0;
        const bool whole =
            from.CopyLine(step_ == Step::kLeavingOut ? nullptr : out + *got, size - *got, &copied);
        if (!from.failure().ok()) return Fail(from.failure());
        *got += copied;
        if (whole) --count_;
        break;
      }
      case Step::kDone: break;
    }
  }
  return ListStatus();
}

}  // namespace list_input
