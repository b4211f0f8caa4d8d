// The list's writers: what each format holds, and that they write as the
// entries come.
#include "publish/publish.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/testing/json_value.h"
#include "publish/testing/string_sink.h"

namespace publish {
namespace {

using testing::JsonValue;
using testing::ParseJson;

using testing::StringSink;

Entry Made(Kind kind, std::string address, std::string name, std::string location,
           Counts counts = {}) {
  Entry entry;
  entry.kind = kind;
  entry.address = std::move(address);
  entry.name = std::move(name);
  entry.location = std::move(location);
  entry.counts = counts;
  return entry;
}

// Zone 2 with a host straight under it, a region with a host, an empty
// region; an empty zone 3.
std::vector<Entry> SmallNetwork() {
  return {
      Made(Kind::kZone, "2", "M\x84rchenland", "K\x94ln", {1, 12, 2, 1, 1, 3}),
      Made(Kind::kHost, "2:100", "Gate <&> \"Co\"", "Bonn, 'Rhein'", {2, 3, 1, 0, 0, 0}),
      Made(Kind::kRegion, "2:24", "\xC9\xCD Region \xCD\xBB", "n/a", {0, 7, 1, 1, 1, 3}),
      Made(Kind::kHost, "2:2400", "Ctrl\x01Net", "Tab\tTown", {5, 6, 0, 1, 1, 3}),
      Made(Kind::kRegion, "2:25", "Empty", "n/a", {0, 1, 0, 0, 0, 0}),
      Made(Kind::kZone, "3", "Quiet", "n/a", {0, 1, 0, 0, 0, 0}),
  };
}

ListFacts SomeFacts() {
  ListFacts facts;
  facts.files = {"nodelist.362",
                 "NODEDIFF.\x8E"
                 "03"};
  facts.year = 1997;
  facts.month = 1;
  facts.day = 3;
  facts.day_number = 3;
  facts.crc = CrcVerdict::kMatches;
  facts.stated = facts.computed = 2616;
  return facts;
}

const Totals kTotals = {2, 2, 2, 13};

std::string Written(Format format, const std::vector<Entry>& entries, Mode mode = Mode::kAll,
                    const ListFacts& facts = SomeFacts()) {
  StringSink sink;
  const std::unique_ptr<Writer> writer = NewWriter(format, &sink);
  ListFacts opening = facts;
  opening.crc = CrcVerdict::kUnchecked;
  writer->Begin(opening, mode);
  for (const Entry& entry : entries) writer->Add(entry);
  writer->End(facts, kTotals);
  return sink.text;
}

TEST(FormatNamedTest, KnowsTheFourFormatsByTheirExactNames) {
  const std::pair<const char*, Format> known[] = {{"text", Format::kText},
                                                  {"json", Format::kJson},
                                                  {"csv", Format::kCsv},
                                                  {"html", Format::kHtml}};
  for (const auto& [name, expected] : known) {
    Format format = Format::kText;
    ASSERT_TRUE(FormatNamed(name, &format)) << name;
    EXPECT_EQ(format, expected) << name;
  }
  Format format;
  for (const char* other : {"JSON", "Text", "", "htm", "json "}) {
    EXPECT_FALSE(FormatNamed(other, &format)) << other;
  }
  EXPECT_EQ(NewWriter(Format::kText, nullptr), nullptr);  // the information file is the program's
}

TEST(JsonWriterTest, HoldsEveryEntryTheTotalsAndTheListFacts) {
  const JsonValue json = ParseJson(Written(Format::kJson, SmallNetwork()));
  EXPECT_EQ(json.Keys(), (std::vector<std::string>{"mode", "entries", "totals", "list"}));
  EXPECT_EQ(json["mode"].text, "all");

  const JsonValue& entries = json["entries"];
  ASSERT_EQ(entries.items.size(), 6u);
  const std::vector<std::string> keys = {"kind",  "address", "name", "location", "nodes",
                                         "total", "hub",     "pvt",  "hold",     "down"};
  for (const JsonValue& entry : entries.items) EXPECT_EQ(entry.Keys(), keys);
  EXPECT_EQ(entries[0]["kind"].text, "zone");
  EXPECT_EQ(entries[0]["address"].text, "2");
  EXPECT_EQ(entries[0]["name"].text, "Märchenland");
  EXPECT_EQ(entries[0]["location"].text, "Köln");
  const char* counts[] = {"nodes", "total", "hub", "pvt", "hold", "down"};
  const char* zone_counts[] = {"1", "12", "2", "1", "1", "3"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(entries[0][counts[i]].text, zone_counts[i]) << counts[i];
  EXPECT_EQ(entries[1]["kind"].text, "host");
  EXPECT_EQ(entries[1]["name"].text, "Gate <&> \"Co\"");
  EXPECT_EQ(entries[2]["kind"].text, "region");
  EXPECT_EQ(entries[2]["name"].text, "╔═ Region ═╗");
  EXPECT_EQ(entries[3]["name"].text, "Ctrl\x01Net");
  EXPECT_EQ(entries[3]["location"].text, "Tab\tTown");

  EXPECT_EQ(json["totals"].Keys(),
            (std::vector<std::string>{"zones", "regions", "hosts", "nodes"}));
  EXPECT_EQ(json["totals"]["nodes"].text, "13");
  const JsonValue& list = json["list"];
  ASSERT_EQ(list["files"].items.size(), 2u);
  EXPECT_EQ(list["files"][0].text, "nodelist.362");
  EXPECT_EQ(list["files"][1].text, "NODEDIFF.Ä03");
  EXPECT_EQ(list["date"].text, "1997-01-03");
  EXPECT_EQ(list["day_number"].text, "3");
  EXPECT_EQ(list["crc"]["stated"].text, "2616");
  EXPECT_EQ(list["crc"]["computed"].text, "2616");
  EXPECT_TRUE(list["crc"]["matches"].boolean);
}

TEST(JsonWriterTest, WhatTheListDoesNotStateIsNull) {
  ListFacts facts;  // no files, date, day number or CRC
  const JsonValue json = ParseJson(Written(Format::kJson, {}, Mode::kZones, facts));
  EXPECT_EQ(json["mode"].text, "zones");
  EXPECT_TRUE(json["entries"].items.empty());
  EXPECT_TRUE(json["list"]["files"].items.empty());
  EXPECT_TRUE(json["list"]["date"].IsNull());
  EXPECT_TRUE(json["list"]["day_number"].IsNull());
  EXPECT_TRUE(json["list"]["crc"]["stated"].IsNull());
  EXPECT_TRUE(json["list"]["crc"]["computed"].IsNull());
  EXPECT_TRUE(json["list"]["crc"]["matches"].IsNull());

  facts.crc = CrcVerdict::kMismatch;
  facts.stated = 47145;
  facts.computed = 587;
  const JsonValue mismatch = ParseJson(Written(Format::kJson, {}, Mode::kRegions, facts));
  EXPECT_EQ(mismatch["mode"].text, "regions");
  EXPECT_EQ(mismatch["list"]["crc"]["stated"].text, "47145");
  EXPECT_EQ(mismatch["list"]["crc"]["computed"].text, "587");
  EXPECT_EQ(mismatch["list"]["crc"]["matches"].type, JsonValue::Type::kBool);
  EXPECT_FALSE(mismatch["list"]["crc"]["matches"].boolean);
}

// One entry a line, for a reader's eyes and for tools that read by lines.
TEST(JsonWriterTest, AnEntryALine) {
  const std::string json = Written(Format::kJson, SmallNetwork());
  size_t entries = 0;
  for (size_t at = 0, end; at < json.size(); at = end + 1) {
    end = json.find('\n', at);
    std::string line = json.substr(at, end - at);
    if (line.rfind("    {", 0) != 0) continue;
    if (line.back() == ',') line.pop_back();
    EXPECT_EQ(ParseJson(line)["address"].text, SmallNetwork()[entries].address);
    ++entries;
  }
  EXPECT_EQ(entries, 6u);
}

TEST(CsvWriterTest, AHeaderAndARowAnEntryWithCrLf) {
  const std::vector<Entry> entries = {SmallNetwork()[0], SmallNetwork()[1], SmallNetwork()[3]};
  EXPECT_EQ(Written(Format::kCsv, entries),
            "kind,address,name,location,nodes,total,hub,pvt,hold,down\r\n"
            "zone,2,Märchenland,Köln,1,12,2,1,1,3\r\n"
            "host,2:100,\"Gate <&> \"\"Co\"\"\",\"Bonn, 'Rhein'\",2,3,1,0,0,0\r\n"
            "host,2:2400,\"Ctrl\x01Net\",\"Tab\tTown\",5,6,0,1,1,3\r\n");
  EXPECT_EQ(Written(Format::kCsv, {}),
            "kind,address,name,location,nodes,total,hub,pvt,hold,down\r\n");
}

// The page's tree as text: "(" where a <details> opens, ")" where it
// closes, and each row's address.
std::string TreeOf(const std::string& page) {
  std::string tree;
  const std::string marker = "</span> ";
  for (size_t at = page.find("<ul class=\"t\">"); at < page.size(); ++at) {
    const bool opens = page.compare(at, 8, "<details") == 0;
    const bool row = page.compare(at, 16, "<span class=\"k\">") == 0;
    if ((opens || row) && !tree.empty() && tree.back() != '(') tree += " ";
    if (opens) tree += "(";
    if (page.compare(at, 10, "</details>") == 0) tree += ")";
    if (page.compare(at, 7, "</main>") == 0) break;
    if (row) {
      const size_t start = page.find(marker, at) + marker.size();
      tree += page.substr(start, page.find('<', start) - start);
    }
  }
  return tree;
}

TEST(HtmlWriterTest, TheTreeNestsEachEntryUnderTheOneItBelongsTo) {
  EXPECT_EQ(TreeOf(Written(Format::kHtml, SmallNetwork())), "(2 2:100 (2:24 2:2400) 2:25) 3");
  std::vector<Entry> regions = SmallNetwork();
  regions.erase(regions.begin() + 3);
  regions.erase(regions.begin() + 1);
  EXPECT_EQ(TreeOf(Written(Format::kHtml, regions, Mode::kRegions)), "(2 2:24 2:25) 3");
  // Entries before any zone, and a host after a region's hosts.
  const std::vector<Entry> odd = {
      Made(Kind::kHost, ":1", "a", "b"),    Made(Kind::kRegion, ":2", "a", "b"),
      Made(Kind::kHost, ":20", "a", "b"),   Made(Kind::kZone, "4", "a", "b"),
      Made(Kind::kRegion, "4:1", "a", "b"), Made(Kind::kHost, "4:10", "a", "b"),
      Made(Kind::kHost, "4:11", "a", "b"),
  };
  EXPECT_EQ(TreeOf(Written(Format::kHtml, odd)), ":1 (:2 :20) (4 (4:1 4:10 4:11))");
  // Zones open, regions closed.
  const std::string page = Written(Format::kHtml, odd);
  EXPECT_NE(page.find("<details open><summary><span class=\"r zone\">"), std::string::npos);
  EXPECT_NE(page.find("<details><summary><span class=\"r region\">"), std::string::npos);
}

TEST(HtmlWriterTest, NamesAreEscapedAndShownInUtf8WithoutControlCharacters) {
  const std::string page = Written(Format::kHtml, SmallNetwork());
  EXPECT_NE(page.find("Märchenland"), std::string::npos);
  EXPECT_NE(page.find("╔═ Region ═╗"), std::string::npos);
  EXPECT_NE(page.find("Gate &lt;&amp;&gt; &quot;Co&quot;"), std::string::npos);
  EXPECT_NE(page.find("Bonn, &#39;Rhein&#39;"), std::string::npos);
  EXPECT_NE(page.find("Ctrl☺Net"), std::string::npos);
  EXPECT_NE(page.find("Tab○Town"), std::string::npos);
  EXPECT_NE(page.find("NODEDIFF.Ä03"), std::string::npos);
  EXPECT_EQ(page.find("<&>"), std::string::npos);
  for (const char c : page) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
}

TEST(HtmlWriterTest, HeadingAndTilesTellTheDateDayCrcAndTotals) {
  const std::string page = Written(Format::kHtml, SmallNetwork());
  EXPECT_NE(page.find("<title>Nodelist of 1997-01-03</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Nodelist of Friday, 3 January 1997, day 003</h1>"), std::string::npos);
  EXPECT_NE(page.find("nodelist.362 with NODEDIFF.Ä03 applied"), std::string::npos);
  EXPECT_NE(page.find("CRC 02616 ✓"), std::string::npos);
  EXPECT_NE(page.find("<strong>13</strong>node lines"), std::string::npos);

  ListFacts facts;
  facts.crc = CrcVerdict::kMismatch;
  facts.stated = 47145;
  facts.computed = 587;
  const std::string bare = Written(Format::kHtml, {}, Mode::kAll, facts);
  EXPECT_NE(bare.find("<title>Nodelist</title>"), std::string::npos);
  EXPECT_NE(bare.find("<h1>Nodelist</h1>"), std::string::npos);
  EXPECT_NE(bare.find("header 47145, list 00587"), std::string::npos);
  facts.crc = CrcVerdict::kUnchecked;
  EXPECT_NE(Written(Format::kHtml, {}, Mode::kAll, facts).find("not checked"), std::string::npos);
}

// A list of thousands of regions: the chart keeps the largest, in the
// list's order, and says so; what the writer holds stays the same.
TEST(HtmlWriterTest, AChartOfManyScopesShowsTheLargest) {
  std::vector<Entry> entries = {Made(Kind::kZone, "1", "Zone", "Here")};
  for (int i = 1; i <= 1000; ++i) {
    entries.push_back(Made(Kind::kRegion, "1:" + std::to_string(i), "R" + std::to_string(i), "P"));
    entries.back().counts.total = static_cast<uint64_t>(i % 500 == 0 ? 100000 + i : i);
  }
  const std::string page = Written(Format::kHtml, entries, Mode::kRegions);
  EXPECT_NE(page.find("Per region (the 80 largest of 1,000)"), std::string::npos);
  // The two largest, in the list's order; the smallest not drawn.
  const size_t r500 = page.find("<title>1:500 \xC2\xB7 R500:");
  const size_t r1000 = page.find("<title>1:1000 \xC2\xB7 R1000:");
  EXPECT_NE(r500, std::string::npos);
  EXPECT_LT(r500, r1000);
  EXPECT_EQ(page.find("<title>1:1 \xC2\xB7 R1:"), std::string::npos);
}

// The bars: one per zone and one per region, each region in its zone's
// colour, the longest as wide as the chart.
TEST(HtmlWriterTest, ChartHasABarPerZoneAndRegion) {
  const std::string page = Written(Format::kHtml, SmallNetwork());
  std::vector<std::string> titles;
  for (size_t at = page.find("<g><title>"); at != std::string::npos;
       at = page.find("<g><title>", at + 1)) {
    titles.push_back(page.substr(at + 10, page.find("</title>", at) - at - 10));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "Zone 2 · Märchenland: 12 node lines", "Zone 3 · Quiet: 1 node lines",
                        "2:24 · ╔═ Region ═╗: 7 node lines", "2:25 · Empty: 1 node lines"}));
  EXPECT_NE(page.find("class=\"c0\" x=\"0\" y=\"18\" width=\"360\""), std::string::npos);
  EXPECT_NE(page.find("class=\"c1\" x=\"0\" y=\"50\" width=\"30\""), std::string::npos);
  EXPECT_NE(page.find("class=\"c0\" x=\"0\" y=\"18\" width=\"360\"", page.find("per region")),
            std::string::npos);
  // A long name is cut on its bar, whole in the bar's tooltip.
  const std::string name = "Region of Many Words " + std::string(40, 'x');
  const std::string long_page = Written(Format::kHtml, {Made(Kind::kRegion, "2:1", name, "a")});
  EXPECT_NE(long_page.find("<title>2:1 · " + name + ": 0 node lines</title>"), std::string::npos);
  EXPECT_NE(long_page.find(">2:1 · Region of Many Words " + std::string(14, 'x') + "…</text>"),
            std::string::npos);
  // Only zones: no regions' chart.
  EXPECT_EQ(Written(Format::kHtml, {SmallNetwork()[0]}, Mode::kZones).find("per region"),
            std::string::npos);
}

// Written as they come: the n-th entry is in the sink before the (n+1)-th
// is added (a page's before the (n+2)-th, since whether a zone or region
// opens a <details> waits for the next entry).
TEST(WritersTest, EachEntryIsWrittenBeforeTheNextOnesAreAdded) {
  for (const Format format : {Format::kJson, Format::kCsv, Format::kHtml}) {
    const int lag = format == Format::kHtml ? 1 : 0;
    StringSink sink;
    const std::unique_ptr<Writer> writer = NewWriter(format, &sink);
    writer->Begin(SomeFacts(), Mode::kAll);
    std::vector<Entry> entries = {Made(Kind::kZone, "1", "Zone One", "Here")};
    for (int i = 0; i < 50; ++i) {
      entries.push_back(Made(i % 10 == 0 ? Kind::kRegion : Kind::kHost, "1:" + std::to_string(i),
                             "Entry Number " + std::to_string(i), "There"));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      writer->Add(entries[i]);
      if (i < static_cast<size_t>(lag)) continue;
      EXPECT_NE(sink.text.find(entries[i - lag].name), std::string::npos)
          << static_cast<int>(format) << " " << i;
    }
    writer->End(SomeFacts(), kTotals);
  }
}

}  // namespace
}  // namespace publish
