// What changed from one list to the next: entries added, removed, and changed
// in name, place or counts; as text ready to post, JSON, CSV or a page.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "publish/facts.h"

namespace publish {

struct Change {
  enum class Type : uint8_t { kAdded, kRemoved, kChanged } type = Type::kAdded;
  Entry before;  // empty for an entry added
  Entry after;   // empty for an entry removed
};

// Entries are matched by kind and address (the n-th of an address that
// stands twice with the n-th). In the new list's order, each removed entry
// right after what preceded it in the old list (first if nothing did); an
// entry is changed when its name, location or any count differs.
std::vector<Change> ChangesBetween(const std::vector<Entry>& before,
                                   const std::vector<Entry>& after);

enum class ChangesFormat : uint8_t { kText, kJson, kCsv, kHtml };

// "text", "json", "csv", "html".
bool ChangesFormatNamed(std::string_view name, ChangesFormat* format);

// The changes from the list `from` to the list `to`, as given by
// ChangesBetween. Text is in the list's code page with CR LF lines, as the
// information file is: a line a change, then "3 added, 1 removed, 2
// changed". The others are UTF-8.
void WriteChanges(ChangesFormat format, const ListFacts& from, const ListFacts& to, Mode mode,
                  const std::vector<Change>& changes, Sink* sink);

}  // namespace publish
