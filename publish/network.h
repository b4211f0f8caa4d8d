// The network counted from a list's lines: which lines are node lines, the
// node lines of each zone, region and host, and the entries the mode shows,
// handed on in the list's order with their counts.
//
// An entry's counts are final only where its scope ends, and a zone's where
// the next zone begins, so the entries of one zone are held until then:
// what is held grows with the largest zone, not with the list, and is held
// to kMostHeldForZone whatever arrives. A node line is held as it was read,
// with its place, in the room of a line of an earlier zone, and becomes its
// entry only as it is handed on, in the room of the entry handed on before
// it: a line takes no allocation of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/facts.h"
#include "publish/node_line.h"

namespace publish {

// Why a limit refused a list, as the detail of a message ("zone 2 holds more
// than ..."); empty where none did.
using Refusal = std::string;

// The most the entries of one zone may hold (HeldBytes) while it is under
// way: over three times a real zone's node lines published one by one, and
// thousands of times its zones, regions and hosts.
inline constexpr uint64_t kMostHeldForZone = uint64_t{64} << 20;

// The longest line of a list that is read whole, in bytes (a real node line
// has under 200): a longer one is not kept past this, and the list is
// refused, so that what one line's fields take is bounded before any of
// them is made.
inline constexpr uint64_t kLongestLine = uint64_t{64} << 10;

// What a node line is: IsNodeLine (publish/node_line.h).

// A node line's own fields, as every node published shows them: the line
// read whole, placed at `place`.
NodeFields NodeFieldsOf(const NodeLine& line, const Placement& place);

class NetworkCounter {
 public:
  // Takes an entry the mode shows, once its counts are final; a refusal ends
  // the count.
  using Take = std::function<Refusal(const Entry& entry)>;
  NetworkCounter(Mode mode, Take take, uint64_t most_held = kMostHeldForZone);

  // Told of a node line read whole that has problems, or whose address an
  // earlier line had (`duplicate`); the line is published as it stands.
  using LineProblems = std::function<void(const NodeLine& line, bool duplicate)>;
  // Every node line becomes an entry, in the list's order, whatever the mode
  // (the other node lines of kind kNode), and every entry gains its line's
  // own fields (Entry::node), read from the whole line that Record and Line
  // are given.
  // Where `wanted` is given, a node line that opens no zone, region or net
  // becomes an entry only where it says so, asked before its fields are made
  // (a search publishes a few of a list's many lines).
  using Wanted = std::function<bool(const NodeLine& line, const Placement& place)>;
  // Where given with `wanted`, whether a node line may be wanted, asked of
  // its bytes and place: a line it rules out, that NumberOfPlainLine places
  // without reading it, is only counted (a search looks at the few lines
  // that may hold what it asks for).
  using MayWant = std::function<bool(std::string_view line, const Placement& place)>;
  void PublishNodes(LineProblems problems, Wanted wanted = {}, MayWant may_want = {});
  // Where given, a node line of kind kNode is handed on as its line and its
  // place, not as an entry (a writer that AddsNodeLines).
  using TakeLine = std::function<Refusal(const NodeLine& line, const Placement& place)>;
  void TakeNodeLines(TakeLine take) { take_line_ = std::move(take); }

  // A Zone, Region or Host line, as the information file reads it: its
  // number, and its name and location as that file shows them; `line` the
  // whole line, without its line end (read only where nodes are published).
  Refusal Record(Kind kind, std::string_view number, std::string_view name,
                 std::string_view location, std::string_view line = {});
  // Any other line of the list, without its line end; refused only where
  // nodes are published and the zone's entries grow past the limit.
  Refusal Line(std::string_view line);
  // The list's end: the last zone's entries handed on.
  Refusal End();

  // Zone, Region and Host lines and node lines so far.
  const Totals& totals() const { return totals_; }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  size_t Open(Kind kind, std::string address, std::string_view name, std::string_view location);
  // The line read whole into `reader` and placed, its problems told.
  Placement PlaceNode(NodeLine& reader, std::string_view line);
  Refusal Held();
  Refusal Flush();

  static constexpr size_t kNoEntry = SIZE_MAX;
  // What the zone under way holds, in the list's order: a Zone, Region or
  // Host line's entry (`record`, in `records_`), or a node line, held as it
  // was read (`line`, in `lines_`) with its place, which becomes its entry
  // (NodeEntry) only as it is handed on.
  struct Waiting {
    size_t record;
    size_t line;
    Placement place;
  };
  const Entry& NodeEntry(const NodeLine& line, const Placement& place);

  Mode mode_;
  Take take_;
  uint64_t most_held_;
  std::vector<Waiting> held_;
  std::deque<Entry> records_;
  // The node lines read in this zone, the first `lines_held_` of them; each
  // is read again in the room of one of an earlier zone.
  std::deque<NodeLine> lines_;
  size_t lines_held_ = 0;
  // What the zone's entries hold, counted as HeldBytes counts the entries
  // that its node lines become.
  uint64_t held_bytes_ = 0;
  // Where in `records_` the scopes under way stand, and the entry whose own
  // node lines the next ones are.
  size_t zone_at_ = kNone, region_ = kNone, host_ = kNone, direct_ = kNone;
  std::string zone_;
  Totals totals_;
  bool nodes_ = false;
  LineProblems problems_;
  Wanted wanted_;
  MayWant may_want_;
  NodeLine reader_;
  AddressTracker tracker_;
  TakeLine take_line_;
  // The entry handed on for a held node line, and its fields.
  Entry node_;
  std::shared_ptr<NodeFields> fields_;
};

}  // namespace publish
