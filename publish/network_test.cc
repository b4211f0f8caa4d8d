// The network counted from a list's lines: which lines count, in which
// scopes, what each mode hands on, and what a zone may hold.
#include "publish/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace publish {
namespace {

// The lines fed as the program feeds them: a line that starts with "Zone,",
// "Region," or "Host," as a record with its fields, any other as it is.
struct Fed {
  std::vector<std::string> taken;  // "Host 2:100 3/4 1 0 0 0": nodes/total hub pvt hold down
  Totals totals;
  Refusal refusal;
};

Fed Feed(const std::vector<std::string>& lines, Mode mode = Mode::kAll,
         uint64_t most_held = kMostHeldForZone) {
  Fed fed;
  NetworkCounter counter(
      mode,
      [&fed](const Entry& entry) {
        const Counts& c = entry.counts;
        fed.taken.push_back(std::string(KindLabel(entry.kind)) + " " + entry.address + " " +
                            std::to_string(c.nodes) + "/" + std::to_string(c.total) + " " +
                            std::to_string(c.hub) + " " + std::to_string(c.pvt) + " " +
                            std::to_string(c.hold) + " " + std::to_string(c.down));
        return Refusal();
      },
      most_held);
  const std::pair<const char*, Kind> records[] = {
      {"Zone,", Kind::kZone}, {"Region,", Kind::kRegion}, {"Host,", Kind::kHost}};
  for (const std::string& line : lines) {
    bool record = false;
    for (const auto& [keyword, kind] : records) {
      if (line.rfind(keyword, 0) != 0) continue;
      std::vector<std::string> fields;
      size_t at = 0;
      for (size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
        fields.push_back(line.substr(at, comma - at));
      fields.push_back(line.substr(at));
      fields.resize(4);
      fed.refusal = counter.Record(kind, fields[1], fields[2], fields[3]);
      record = true;
    }
    if (!record) counter.Line(line);
    if (!fed.refusal.empty()) break;
  }
  if (fed.refusal.empty()) fed.refusal = counter.End();
  fed.totals = counter.totals();
  return fed;
}

std::string TotalsOf(const Totals& t) {
  return std::to_string(t.zones) + " " + std::to_string(t.regions) + " " + std::to_string(t.hosts) +
         " " + std::to_string(t.nodes);
}

TEST(NodeLineTest, EveryLineButAnEmptyOneACommentTheEndMarkAndAPoint) {
  for (const char* line : {",1,A,B,C,-,300", "Zone,2", "x", " ", "Down,5", "\t;", "1"})
    EXPECT_TRUE(IsNodeLine(line)) << line;
  for (const char* line : {"", ";", ";S comment", ";A list", "\x1A", "\x1A,1,A", "Point,1,P"})
    EXPECT_FALSE(IsNodeLine(line)) << line;
}

TEST(NetworkCounterTest, SmallListsAndTheCountsTheyGive) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    Mode mode;
    std::vector<std::string> taken;
    const char* totals;  // zones regions hosts nodes
  } cases[] = {
      {"a zone and its node lines",
       {"Zone,2,Z,P", ",1,A", ",2,B"},
       Mode::kAll,
       {"Zone 2 2/3 0 0 0 0"},
       "1 0 0 3"},
      {"an empty line, comments and the end mark inside a zone count nowhere",
       {"Zone,2,Z,P", "", ";S a comment", ",1,A", ";", "", "\x1A"},
       Mode::kAll,
       {"Zone 2 1/2 0 0 0 0"},
       "1 0 0 2"},
      {"each keyword in any case, in every scope around it",
       {"Zone,2,Z,P", "Hub,1", "Region,24,R,P", "pvt,1", "Host,2400,H,P", "HOLD,1", "down,2",
        "Down,3", "Downtown,4", "Hubs,5"},
       Mode::kAll,
       {"Zone 2 1/10 1 1 1 2", "Region 2:24 1/8 0 1 1 2", "Host 2:2400 5/6 0 0 1 2"},
       "1 1 1 10"},
      {"a region ends the host before it, a zone everything",
       {"Zone,1,A,B", "Host,100,N,P", ",1", "Region,2,R,P", ",1", "Zone,2,Z,P", ",1"},
       Mode::kAll,
       {"Zone 1 0/5 0 0 0 0", "Host 1:100 1/2 0 0 0 0", "Region 1:2 1/2 0 0 0 0",
        "Zone 2 1/2 0 0 0 0"},
       "2 1 1 7"},
      {"node lines ahead of every record belong to no entry",
       {";A list", ",1,Lost", "Hub,2", "Zone,2,Z,P"},
       Mode::kAll,
       {"Zone 2 0/1 0 0 0 0"},
       "1 0 0 3"},
      {"regions: hosts counted, not handed on",
       {"Zone,1,A,B", "Host,100,N,P", ",1", "Region,2,R,P", "Host,200,N,P", "Down,1"},
       Mode::kRegions,
       {"Zone 1 0/6 0 0 0 1", "Region 1:2 0/3 0 0 0 1"},
       "1 1 2 6"},
      {"zones: only zones handed on",
       {"Zone,1,A,B", "Host,100,N,P", ",1", "Region,2,R,P", "Zone,3,C,D", "Pvt,1"},
       Mode::kZones,
       {"Zone 1 0/4 0 0 0 0", "Zone 3 1/2 0 1 0 0"},
       "2 1 1 6"},
      {"no record at all", {",1,A", ""}, Mode::kAll, {}, "0 0 0 1"},
  };
  for (const auto& c : cases) {
    const Fed fed = Feed(c.lines, c.mode);
    EXPECT_EQ(fed.taken, c.taken) << c.what;
    EXPECT_EQ(TotalsOf(fed.totals), c.totals) << c.what;
    EXPECT_EQ(fed.refusal, "") << c.what;
  }
}

TEST(NetworkCounterTest, AZoneIsHeldUpToTheLimitInBytesAndAListOfManyZonesIsNot) {
  constexpr uint64_t kLimit = uint64_t{1} << 20;
  std::vector<std::string> lines = {"Zone,1,A,B", "Host,1,N,P", "Zone,2,Z,P"};
  for (int i = 0; i < 100000; ++i) lines.push_back("Host," + std::to_string(i) + ",N,P");
  lines.push_back("Zone,3,Y,Q");
  const Fed fed = Feed(lines, Mode::kAll, kLimit);
  EXPECT_EQ(fed.refusal,
            "zone 2 holds more than 1 MB of entries to publish: more than any nodelist holds");
  // The zones before it whole; nothing of the zone refused.
  EXPECT_EQ(fed.taken, (std::vector<std::string>{"Zone 1 0/2 0 0 0 0", "Host 1:1 0/1 0 0 0 0"}));
  EXPECT_LT(fed.totals.hosts * (sizeof(Entry) + 8), 2 * kLimit);
  EXPECT_GT(fed.totals.hosts * (sizeof(Entry) + 8), kLimit / 2);

  // What one zone holds is given back when the next begins.
  std::vector<std::string> zones;
  for (int i = 0; i < 20000; ++i) {
    zones.push_back("Zone," + std::to_string(i) + ",Z,P");
    zones.push_back("Host,1,N,P");
  }
  const Fed many = Feed(zones, Mode::kAll, kLimit);
  EXPECT_EQ(many.refusal, "");
  EXPECT_EQ(many.taken.size(), 40000u);
}

TEST(NetworkCounterTest, ARefusalOfWhatTakesTheEntriesEndsTheCount) {
  int taken = 0;
  NetworkCounter counter(
      Mode::kAll, [&taken](const Entry&) { return ++taken == 2 ? Refusal("full") : Refusal(); });
  EXPECT_EQ(counter.Record(Kind::kZone, "1", "A", "B"), "");
  EXPECT_EQ(counter.Record(Kind::kHost, "1", "A", "B"), "");
  EXPECT_EQ(counter.Record(Kind::kHost, "2", "A", "B"), "");
  EXPECT_EQ(counter.Record(Kind::kZone, "2", "A", "B"), "full");
  EXPECT_EQ(taken, 2);
}

}  // namespace
}  // namespace publish
