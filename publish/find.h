// The nodes --find asks for, and the text that shows them: one block a node,
// every field named; of a history database, a timeline a node.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/facts.h"
#include "publish/writer.h"

namespace publish {

// What is looked for: an address ("2:5020/1042", as the list's nodes are
// written), or a piece of a system name or a sysop's name, in any case,
// underscores read as blanks. The words of the command line are UTF-8, the
// list CP437: letters beyond ASCII are matched as written.
class NodeQuery {
 public:
  explicit NodeQuery(std::string_view what);
  // An entry with its node fields (every node published) that is asked for.
  bool Matches(const Entry& entry) const;
  // Whether the entry a node line read and placed would give (not a Zone,
  // Region or Host line's, whose name is the information file's) Matches:
  // asked of the line's fields as written, before an entry is made.
  bool MatchesLine(const NodeLine& line, const Placement& place) const;
  // Whether a node line at `place` may be one MatchesLine takes, asked of
  // its bytes before it is read: at the address, or holding the text asked
  // for anywhere, as any field of it might.
  bool MayMatchBytes(std::string_view line, const Placement& place) const;

 private:
  bool Holds(std::string_view list_bytes) const;
  bool AtAddress(const Placement& place) const;
  // Whether the text asked for stands anywhere in `bytes`, folded as
  // FieldHolds folds them.
  bool BytesHold(std::string_view bytes) const;
  // Holds of the field as its entry shows it: underscores as blanks, trimmed.
  bool FieldHolds(std::string_view field) const;

  std::string address_;
  // The address asked for as numbers, where `address_` is one as AddressText
  // writes it: a line's is compared without being written.
  std::optional<NodeAddress> numbers_;
  std::string folded_;  // lower case, blanks for underscores
  bool ascii_ = true;
};

// The nodes as text in the list's code page with CR LF lines, as the
// information file is: a block of named fields for each entry with its node
// fields, a blank line between them; the list's text escaped as the changes'
// text is, so that a terminal shows it and nothing in it drives the terminal.
std::unique_ptr<Writer> NewNodeTextWriter(Sink* sink);

// A node's block, every line ending in CR LF.
void AppendNodeBlock(std::string* out, const Entry& entry);

// The versions of nodes in a history (NodeFields::from and to), given
// grouped by node and oldest first, as text in the list's code page with
// CR LF lines: for each node its address, then its timeline, a version a
// line ("1996-12-27 to 1997-01-03: Name [Place], Down, sysop ..., phone,
// speed, flags", "since 1997-01-24: ..." for one listed in the newest week),
// "then gone" where the week recorded after a version did not list the
// node, a ";" after each but the last, every line wrapped to kEchoColumns;
// a blank line between nodes. `weeks`: the dates recorded, oldest first.
std::unique_ptr<Writer> NewTimelineWriter(Sink* sink, std::vector<std::string> weeks);

}  // namespace publish
