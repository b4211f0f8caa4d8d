// What a published list is made of: its entries, their counts, and the facts
// about the list read. The program fills them in; the writers only show them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/node_line.h"
#include "vocabulary/crc_verdict.h"

namespace publish {

// kNode: any other node line, an entry only where every node is published
// (--nodes).
enum class Kind : uint8_t { kZone, kRegion, kHost, kNode };

// Counts of node lines: every line of the list that is not a comment (';'),
// an empty line or the end mark. `nodes`: the lines under the entry up to the
// next Zone, Region or Host line, itself not counted; `total`: the lines of
// its scope, itself included; the others: the lines of its scope with that
// keyword.
struct Counts {
  uint64_t nodes = 0, total = 0, hub = 0, pvt = 0, hold = 0, down = 0;
};

bool operator==(const Counts& a, const Counts& b);
inline bool operator!=(const Counts& a, const Counts& b) { return !(a == b); }

// A service an internet flag names, where to reach it.
struct NodeService {
  Protocol protocol = Protocol::kBinkp;
  uint16_t port = 0;
  std::string host_name;  // empty where the line names none
};

// A node line's own fields, as published with every node (--nodes), in the
// list's code page (CP437).
struct NodeFields {
  std::string node;    // "2:5020/1042"; empty where the line stands at no address
  std::string status;  // "Zone", ..., "Down", ""; an unknown keyword as written
  // Underscores as blanks, trimmed.
  std::string sysop;
  std::string phone, speed;
  std::vector<std::string> flags;  // as written, in the line's order
  std::vector<NodeService> internet;
  std::optional<uint16_t> zone, region, net;
  // The address may stand on another line of the list too (Placement::shared).
  bool shared_address = false;
  // A version of a node in a history database (`version` set): the first
  // and last dates (YYYY-MM-DD) it was listed so, `to` empty where it is
  // listed in the newest week. Both empty for a list's node.
  bool version = false;
  std::string from, to;
  bool is_version() const { return version; }
};

struct Entry {
  Kind kind = Kind::kZone;
  // Exactly as the information file shows it: "2", "2:24", "2:102"; a
  // node's: its address, "2:5020/1042" (empty where it stands at none).
  std::string address;
  // As the information file shows them (underscores already blanks), in the
  // list's code page, CP437; a node's from its whole line, trimmed.
  std::string name;
  std::string location;
  Counts counts;  // none for a node
  // With every node published: the line's own fields, for every kind. Held
  // apart, so that an entry without them is no larger than before, and
  // shared by the entry's copies (the changes hold theirs).
  std::shared_ptr<const NodeFields> node_fields;

  bool has_node() const { return node_fields != nullptr; }
  // Empty fields where there are none.
  const NodeFields& node() const;
};

// What an entry holds in memory, in bytes: itself and the text it owns. What
// the program holds of a list is bounded by this sum (publish/network.h,
// publish/changes.h), so every field an entry gains counts here.
uint64_t HeldBytes(const Entry& entry);

enum class Mode : uint8_t { kAll, kRegions, kZones };

// The list read: what JSON calls "list".
struct ListFacts {
  // The network the first line names (";A FidoNet Nodelist for ..."), as
  // written; empty where it names none.
  std::string network;
  // The file read, then the diffs applied, as named (any bytes).
  std::vector<std::string> files;
  // The date the list states; year 0: none.
  int year = 0, month = 0, day = 0;
  // 0: none.
  int day_number = 0;
  CrcVerdict crc = CrcVerdict::kUnchecked;
  uint16_t stated = 0, computed = 0;
};

// Zone, Region and Host lines and node lines of the whole list, whatever the
// mode shows.
struct Totals {
  uint64_t zones = 0, regions = 0, hosts = 0, nodes = 0;
};

// The network a list's first line names: the words between ";A" and
// "Nodelist" (in any case), blanks around them dropped; empty for a line of
// any other form.
std::string NetworkOf(std::string_view first_line);

// "Zone", "Region", "Host": the information file's words.
const char* KindLabel(Kind kind);
// "zone", "region", "host", "node".
const char* KindName(Kind kind);
// "all", "regions", "zones".
const char* ModeName(Mode mode);

}  // namespace publish
