// What a published list is made of: its entries, their counts, and the facts
// about the list read. The program fills them in; the writers only show them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vocabulary/crc_verdict.h"

namespace publish {

enum class Kind : uint8_t { kZone, kRegion, kHost };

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

struct Entry {
  Kind kind = Kind::kZone;
  // Exactly as the information file shows it: "2", "2:24", "2:102".
  std::string address;
  // As the information file shows them (underscores already blanks), in the
  // list's code page, CP437.
  std::string name;
  std::string location;
  Counts counts;
};

// What an entry holds in memory, in bytes: itself and the text it owns. What
// the program holds of a list is bounded by this sum (publish/network.h,
// publish/changes.h), so every field an entry gains counts here.
uint64_t HeldBytes(const Entry& entry);

enum class Mode : uint8_t { kAll, kRegions, kZones };

// The list read: what JSON calls "list".
struct ListFacts {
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

// "Zone", "Region", "Host": the information file's words.
const char* KindLabel(Kind kind);
// "zone", "region", "host".
const char* KindName(Kind kind);
// "all", "regions", "zones".
const char* ModeName(Mode mode);

}  // namespace publish
