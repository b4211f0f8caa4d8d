// What changed from one list to the next: entries added, removed, and changed
// in name, place or counts; as text ready to post, JSON, CSV or a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "publish/facts.h"
#include "publish/format.h"
#include "publish/network.h"
#include "publish/writer.h"

namespace publish {

struct Change {
  enum class Type : uint8_t { kAdded, kRemoved, kChanged } type = Type::kAdded;
  const Entry* before = nullptr;  // none for an entry added
  const Entry* after = nullptr;   // none for an entry removed
};

// Entries are matched by kind and address (the n-th of an address that
// stands twice with the n-th). In the new list's order, each removed entry
// right after what preceded it in the old list (first if nothing did); an
// entry is changed when its name, location or any count differs. The changes
// point into `before` and `after`, which must outlive them.
std::vector<Change> ChangesBetween(const std::deque<Entry>& before, const std::deque<Entry>& after);

// The most both lists' entries may hold for the comparison, in bytes: their
// HeldBytes and what ChangesBetween keeps for each. Over four times two real
// lists' node lines published one by one.
inline constexpr uint64_t kMostHeldForChanges = uint64_t{256} << 20;

// Both lists' entries, held as they are read for ChangesBetween, up to
// `most_held` bytes in all.
class ComparedLists {
 public:
  explicit ComparedLists(uint64_t most_held = kMostHeldForChanges) : most_held_(most_held) {}
  // An entry of the old list, or of the new one; refused, and not held, past
  // the limit.
  Refusal AddBefore(const Entry& entry) { return Hold(&before_, entry); }
  Refusal AddAfter(const Entry& entry) { return Hold(&after_, entry); }
  // Valid while the lists are.
  std::vector<Change> Changes() const { return ChangesBetween(before_, after_); }

 private:
  Refusal Hold(std::deque<Entry>* list, const Entry& entry);

  uint64_t most_held_;
  uint64_t held_ = 0;
  std::deque<Entry> before_, after_;
};

// The changes from the list `from` to the list `to`, as given by
// ChangesBetween; with `nodes` (every node published), CSV has the node
// columns too. Text is ready to post in an echo, in the list's code page
// with CR LF lines, as the information file is: a header naming both lists
// with their dates, a blank line, a line a change, then "3 added, 1
// removed, 2 changed"; each line wrapped to kEchoColumns. The others are
// UTF-8.
void WriteChanges(Format format, const ListFacts& from, const ListFacts& to, Mode mode,
                  const std::vector<Change>& changes, Sink* sink, bool nodes = false);

// The widest line an echo's message shows.
inline constexpr size_t kEchoColumns = 79;

// A line of text as shown (a byte a column, as in CP437) as lines of at most
// `columns` (more than 2), each ended by CR LF: a longer line is broken at
// the last blank that leaves a line that fits, the blanks there dropped, and
// goes on indented by two blanks; a word longer than a line is cut.
void AppendWrapped(std::string* out, std::string_view line, size_t columns = kEchoColumns);

}  // namespace publish
