#include "publish/facts.h"

namespace publish {

bool operator==(const Counts& a, const Counts& b) {
  return a.nodes == b.nodes && a.total == b.total && a.hub == b.hub && a.pvt == b.pvt &&
         a.hold == b.hold && a.down == b.down;
}

uint64_t HeldBytes(const Entry& entry) {
  return sizeof(Entry) + entry.address.size() + entry.name.size() + entry.location.size();
}

const char* KindLabel(Kind kind) {
  switch (kind) {
    case Kind::kZone: return "Zone";
    case Kind::kRegion: return "Region";
    case Kind::kHost: return "Host";
  }
  return "";
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kZone: return "zone";
    case Kind::kRegion: return "region";
    case Kind::kHost: return "host";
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
