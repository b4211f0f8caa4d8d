#include "publish/facts.h"

namespace publish {

bool operator==(const Counts& a, const Counts& b) {
  return a.nodes == b.nodes && a.total == b.total && a.hub == b.hub && a.pvt == b.pvt &&
         a.hold == b.hold && a.down == b.down;
}

const NodeFields& Entry::node() const {
  static const NodeFields kNone;
  return node_fields ? *node_fields : kNone;
}

uint64_t HeldBytes(const Entry& entry) {
  uint64_t bytes = sizeof(Entry) + entry.address.size() + entry.name.size() + entry.location.size();
  if (!entry.has_node()) return bytes;
  const NodeFields& node = entry.node();
  bytes += sizeof node + node.node.size() + node.status.size() + node.sysop.size() +
           node.phone.size() + node.speed.size() + node.from.size() + node.to.size();
  for (const std::string& flag : node.flags) bytes += sizeof flag + flag.size();
  for (const NodeService& service : node.internet)
    bytes += sizeof service + service.host_name.size();
  return bytes;
}

std::string NetworkOf(std::string_view first_line) {
  if (first_line.substr(0, 2) != ";A") return std::string();
  std::string_view rest = first_line.substr(2);
  for (size_t at = 0; at + 8 <= rest.size(); ++at) {
    bool same = true;
    for (size_t i = 0; i < 8 && same; ++i) {
      const char c = rest[at + i];
      same = (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == "nodelist"[i];
    }
    if (!same) continue;
    std::string_view name = rest.substr(0, at);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return std::string(name);
  }
  return std::string();
}

const char* KindLabel(Kind kind) {
  switch (kind) {
    case Kind::kZone: return "Zone";
    case Kind::kRegion: return "Region";
    case Kind::kHost: return "Host";
    case Kind::kNode: return "Node";
  }
  return "";
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kZone: return "zone";
    case Kind::kRegion: return "region";
    case Kind::kHost: return "host";
    case Kind::kNode: return "node";
  }
  return "";
}

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kAll: return "all";
    case Mode::kRegions: return "regions";
    case Mode::kZones: return "zones";
  }
  return "";
}

}  // namespace publish
