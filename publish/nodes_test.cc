// Every node published: the entries the counter makes of whole lines, their
// fields in JSON, CSV and text, the problems told, what is held, the search.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "publish/fields.h"
#include "publish/find.h"
#include "publish/network.h"
#include "publish/page.h"
#include "publish/publish.h"
#include "publish/testing/json_value.h"
#include "publish/testing/string_sink.h"

namespace publish {
namespace {

using testing::JsonValue;
using testing::ParseJson;

using testing::StringSink;

// What one run of Publish gives: copies of the entries in the order they came out, the problems
// with their line numbers, and the refusal, which is empty when the whole list was taken.
struct Published {
  std::vector<Entry> entries;
  std::vector<std::string> problems;  // "N: first problem" or "N: duplicate"
  Refusal refusal;
  // Counts the line that was refused too, since it is set before the refusal is looked at.
  size_t lines_read = 0;
};

// The lines as the program feeds them: Zone, Region and Host lines as
// records with their whole line, any other line as it is.
// `query`: the node lines that open no zone, region or net made entries only
// where it finds them, as a search publishes.
Published Publish(const std::vector<std::string>& lines, Mode mode = Mode::kAll,
                  uint64_t most_held = kMostHeldForZone, const NodeQuery* query = nullptr) {
  Published out;
  NetworkCounter counter(
      mode,
      [&out](const Entry& entry) {
        // The entry is only lent for the call, so a copy is kept. An empty Refusal tells the
        // counter to go on.
        out.entries.push_back(entry);
        return Refusal();
      },
      most_held);
  // Captured by reference by the problem callback, so it must be raised before a line is fed. A
  // problem told during that line then carries its number, counted from 1.
  size_t number = 0;
  // Without a query both questions are default-constructed. With one, the first is asked of a line
  // already read into fields, the second of its raw bytes. The lambdas hold only the pointer, so
  // the query must outlive this call.
  counter.PublishNodes(
      [&](const NodeLine& line, bool duplicate) {
        // A duplicate may have no problem of its own, so front() is called only when the line is
        // not one. Only the first problem of a line is kept.
        out.problems.push_back(std::to_string(number) + ": " +
                               (duplicate ? "duplicate" : line.Describe(line.problems().front())));
      },
      query == nullptr
          ? NetworkCounter::Wanted()
          : [query](const NodeLine& line,
                    const Placement& place) { return query->MatchesLine(line, place); },
      query == nullptr
          ? NetworkCounter::MayWant()
          : [query](std::string_view line,
                    const Placement& place) { return query->MayMatchBytes(line, place); });
  for (const std::string& line : lines) {
    ++number;
    const NodeStatus status = StatusOf(line);
    // Whatever is not a Zone, Region or Host line falls to kNode, comment lines included. Line()
    // then has to tell them apart.
    const Kind kind = status == NodeStatus::kZone     ? Kind::kZone
                      : status == NodeStatus::kRegion ? Kind::kRegion
                      : status == NodeStatus::kHost   ? Kind::kHost
                                                      : Kind::kNode;
    if (kind == Kind::kNode) {
      out.refusal = counter.Line(line);
    } else {
      // Cuts the line at its commas; the last piece, which no comma ends, is added after the loop.
      // The resize to four makes f[1] to f[3] exist on short lines too: "Zone,2" gives "Zone",
      // "2", "", "".
      const std::vector<std::string> f = [&] {
        std::vector<std::string> fields;
        size_t at = 0;
        for (size_t comma; (comma = line.find(',', at)) != std::string::npos; at = comma + 1)
          fields.push_back(line.substr(at, comma - at));
        fields.push_back(line.substr(at));
        fields.resize(4);
        return fields;
      }();
      // The number goes in as written, name and location with their underscores blanked, and the
      // whole line last for the node's own fields.
      out.refusal = counter.Record(kind, f[1], Blanked(f[2]), Blanked(f[3]), line);
    }
    out.lines_read = number;
    // A refused run ends here, without End(), so the refusal is not overwritten by a later one.
    if (!out.refusal.empty()) return out;
  }
  // The last zone has no following Zone line to close it, so End() must be called for its entries
  // to come out. It can refuse as well.
  out.refusal = counter.End();
  return out;
}

const std::vector<std::string> kList = {
    ";A Testnet Nodelist for Friday, January 3, 1997 -- Day number 003 : 12345",
    "Zone,2,Europe_Zone,Koeln,Zone_Coordinator,49-221-1,9600,CM,XA",
    ",1,Zone_Node,Bonn,A_Sysop,-Unpublished-,300,IBN",
    "Region,24,Region_24,Berlin,_Reg_Coord_,49-30-1,9600,CM",
    "Host,2400,Net_2400,Berlin,Host_Sysop,49-30-2,9600,INA:net.example.org,IBN,ITN:2323",
    "Hub,100,Hub_One,Potsdam,Hub_Sysop,49-331-1,9600,IBN:hub.example.org:24555,IFC:[::1]:6",
    "Down,101,f101.n2400.z2.binkp.net,Potsdam,Gone_Sysop,49-331-2,300,IBN",
    "pvt,102,Private,Potsdam,Quiet_Sysop,-Unpublished-,300",
    "Bad,103,Odd_Keyword,Potsdam,Odd_Sysop,1,300,IBN:,ITN:host:0",
    ",101,Twice,Potsdam,Again,1,300",
    ",x,Not_A_Number,Potsdam,Someone,1,300",
    ";S a comment",
    ",104,Short",
};

TEST(PublishedNodesTest, EveryNodeLineAnEntryInTheListsOrderWithItsFields) {
  const Published out = Publish(kList);
  ASSERT_EQ(out.refusal, "");
  std::vector<std::string> shown;
  for (const Entry& e : out.entries)
    shown.push_back(std::string(KindName(e.kind)) + " " + e.address + " " + e.node().node + " [" +
                    e.node().status + "]");
  // A record's address is short and its node's is whole: "2:2400" beside "2:2400/0". The keyword
  // "pvt" comes out as "Pvt", an ordinary node's status is empty, and the second 101 is kept
  // beside the first. The line numbered "x" has neither address nor node, hence the bare blanks.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "zone 2 2:2/0 [Zone]", "node 2:2/1 2:2/1 []", "region 2:24 2:24/0 [Region]",
                       "host 2:2400 2:2400/0 [Host]", "node 2:2400/100 2:2400/100 [Hub]",
                       "node 2:2400/101 2:2400/101 [Down]", "node 2:2400/102 2:2400/102 [Pvt]",
                       "node 2:2400/103 2:2400/103 [Bad]", "node 2:2400/101 2:2400/101 []",
                       "node   []", "node 2:2400/104 2:2400/104 []"}));
  // A problem does not keep a line from being published: all four lines told of here are among the
  // entries above.
  EXPECT_EQ(out.problems, (std::vector<std::string>{
                              "9: the flag \"IBN:\" has an empty value", "10: duplicate",
                              "11: the number \"x\" is not a number from 0 to 65535",
                              "13: the line has fewer than the 7 fields from keyword to speed"}));

  // A record keeps what the information file shows and gains the fields.
  const Entry& zone = out.entries[0];
  EXPECT_TRUE(zone.has_node());
  EXPECT_EQ(zone.name, "Europe Zone");
  // The total takes in the zone's own line, the line standing twice and the one whose number is no
  // number: 13 lines less the two that begin with ";".
  EXPECT_EQ(zone.counts.total, 11u);
  EXPECT_EQ(zone.node().sysop, "Zone Coordinator");
  EXPECT_EQ(zone.node().phone, "49-221-1");
  EXPECT_EQ(zone.node().flags, (std::vector<std::string>{"CM", "XA"}));
  EXPECT_EQ(out.entries[2].node().sysop, "Reg Coord");  // trimmed

  const Entry& host = out.entries[3];
  // Three flags give two services. INA makes none itself but names the host for the others; IBN
  // has no port and gets 24554, while the bare number in ITN:2323 is taken as a port, not as a
  // host.
  ASSERT_EQ(host.node().internet.size(), 2u);
  EXPECT_EQ(ServiceText(host.node().internet[0]), "binkp://net.example.org:24554");
  EXPECT_EQ(ServiceText(host.node().internet[1]), "telnet://net.example.org:2323");
  EXPECT_EQ(host.node().zone, 2);
  EXPECT_EQ(host.node().region, 24);
  EXPECT_EQ(host.node().net, 2400);

  const Entry& hub = out.entries[4];
  // The first flag names host and port itself. In the second the brackets keep the colons of the
  // address apart from the one before the port, so "[::1]:6" is host ::1 and port 6.
  ASSERT_EQ(hub.node().internet.size(), 2u);
  EXPECT_EQ(ServiceText(hub.node().internet[0]), "binkp://hub.example.org:24555");
  EXPECT_EQ(ServiceText(hub.node().internet[1]), "ifcico://[::1]:6");
  // A system name that is a domain name is where a service without a host is.
  EXPECT_EQ(ServiceText(out.entries[5].node().internet.at(0)),
            "binkp://f101.n2400.z2.binkp.net:24554");
  // IBN alone, no INA, and "Zone_Node" is not a domain name: the service is still listed, with an
  // empty host.
  EXPECT_EQ(out.entries[1].node().internet.at(0).host_name, "");
  // Published as it stands: the bad number's line has no address, no zone lost.
  EXPECT_EQ(out.entries[9].name, "Not A Number");
  // The zone comes from where the line stands, not from its own number, so it is known even here.
  EXPECT_EQ(out.entries[9].node().zone, 2);
}

TEST(PublishedNodesTest, EveryModePublishesEveryNode) {
  for (Mode mode : {Mode::kAll, Mode::kRegions, Mode::kZones})
    EXPECT_EQ(Publish(kList, mode).entries.size(), 11u) << ModeName(mode);
}

TEST(PublishedNodesTest, PointAndBossLinesAreNoNodeLines) {
  // The keyword is known in any case, with blanks around it, and without a comma after it.
  for (const char* line : {"Point,1,P,L,S,P,300", " boss ,2:2/1", "POINT"})
    EXPECT_FALSE(IsNodeLine(line)) << line;
  // The whole first field must be the keyword: a longer word that starts with it does not count,
  // nor does the word in a later field.
  for (const char* line : {"Pointless,1", ",1,Point"}) EXPECT_TRUE(IsNodeLine(line)) << line;
}

// What a node holds is counted in the zone's bytes: long flags fill the
// limit sooner than short ones, and the list is refused, not published cut.
TEST(PublishedNodesTest, ANodesFieldsCountInWhatTheZoneHolds) {
  // Feeds one zone until it is refused and gives the number of lines that took, the zone's line
  // included. The limit is 1048576 bytes, so the 20000 nodes reach it only if each counts for 53
  // bytes or more. Their numbers all differ, so duplicates play no part.
  const auto lines_until_refused = [](const std::string& flags) {
    std::vector<std::string> lines = {"Zone,2,Z,P,S,1,300"};
    for (int i = 0; i < 20000; ++i)
      lines.push_back("," + std::to_string(i) + ",N,P,S,1,300" + flags);
    const Published out = Publish(lines, Mode::kAll, uint64_t{1} << 20);
    EXPECT_EQ(out.refusal,
              "zone 2 holds more than 1 MB of entries to publish: more than any nodelist holds");
    // Entries are held until their zone is closed, so a zone refused halfway has given out none.
    EXPECT_TRUE(out.entries.empty());
    return out.lines_read;
  };
  std::string many_flags;
  // Adds 990 characters of flags to each line: ten flags of 24 characters and thirty of 25, commas
  // included. The other run adds the 3 of ",CM".
  for (int i = 0; i < 40; ++i) many_flags += ",FLAG" + std::to_string(i) + "_WITH_A_LONG_VALUE";
  const size_t short_ones = lines_until_refused(",CM");
  // Bounds the count from above as well: a node with one short flag must be held as less than
  // about 1 KB, or an ordinary zone would be refused.
  EXPECT_GT(short_ones, 1000u);
  // With the long flags the limit must come in less than a third of the lines.
  EXPECT_LT(3 * lines_until_refused(many_flags), short_ones);
}

// A node line's JSON is written from the line itself (AppendJsonNodeLine):
// it must be the JSON of the entry the line becomes, for every kind of field.
TEST(PublishedNodesTest, TheJsonOfANodeLineIsTheJsonOfItsEntry) {
  std::vector<std::string> lines = kList;
  // These follow kList and so lie in net 2400. Between them they hold underscores at the ends of
  // fields, a CP437 letter, quotes, a backslash and control bytes, empty flags, a bracketed
  // address, the highest number 65535, port 0 and an unknown keyword.
  for (const char* line : {
           ",105,Under__scores_,Ort_mit_\x84,_Sy_sop_,1,300,U_FLAG,IBN:a_b.example.org",
           ",106,\"Quoted\"\\Back,\x01\x1F\x7F,\xFF\xE1,1-2,300,,,IVM,IFT:21,INA:1.2.3.4",
           "Hold,65535,Long,Place,Sysop,1,300,IBN:[2001:db8::1]:65535,ITN:example.org:0",
           "Whatever,107,Unknown,Keyword,Sysop,1,300",
       })
    lines.push_back(line);
  const Published entries = Publish(lines);
  std::string from_entries;
  // Only plain nodes are compared: TakeNodeLines is given node lines, while zones, regions and
  // hosts still come out as entries.
  for (const Entry& entry : entries.entries)
    if (entry.kind == Kind::kNode) AppendJsonEntry(&from_entries, entry);

  // The entries of this second run are thrown away; what counts is the text the TakeNodeLines
  // callback appends.
  NetworkCounter counter(Mode::kAll, [](const Entry&) { return Refusal(); });
  counter.PublishNodes([](const NodeLine&, bool) {});
  std::string from_lines;
  counter.TakeNodeLines([&from_lines](const NodeLine& line, const Placement& place) {
    AppendJsonNodeLine(&from_lines, line, place);
    return Refusal();
  });
  for (const std::string& line : lines) {
    const NodeStatus status = StatusOf(line);
    if (status == NodeStatus::kZone || status == NodeStatus::kRegion ||
        status == NodeStatus::kHost) {
      const Kind kind = status == NodeStatus::kZone     ? Kind::kZone
                        : status == NodeStatus::kRegion ? Kind::kRegion
                                                        : Kind::kHost;
      // Number, name and location are fillers here. The JSON can still match, with addresses such
      // as 2:2400/100, only because the placement is taken from the whole line.
      counter.Record(kind, "1", "", "", line);
    } else {
      counter.Line(line);
    }
  }
  counter.End();
  // Two empty texts would be equal as well, so the comparison needs this first.
  EXPECT_FALSE(from_lines.empty());
  EXPECT_EQ(from_lines, from_entries);
}

TEST(PublishedNodesTest, JsonAndCsvHoldEveryField) {
  const Published out = Publish(kList);
  ListFacts facts;
  facts.network = NetworkOf(kList[0]);
  // Given with its directories; the JSON below shows the file name alone.
  facts.files = {"/srv/ftp/nodelist/NODELIST.003"};
  StringSink json_sink, csv_sink;
  // The first element names std::pair so that the second, in bare braces, can take its type.
  for (auto [format, sink] : {std::pair{Format::kJson, &json_sink}, {Format::kCsv, &csv_sink}}) {
    const std::unique_ptr<Writer> writer = NewWriter(format, sink, true);
    writer->Begin(facts, Mode::kAll);
    for (const Entry& entry : out.entries) writer->Add(entry);
    writer->End(facts, Totals{1, 1, 1, 11});
  }
  const JsonValue json = ParseJson(json_sink.text);
  EXPECT_EQ(json["list"]["network"].text, "Testnet");
  EXPECT_EQ(json["list"]["files"][0].text, "NODELIST.003");
  const JsonValue& entries = json["entries"];
  ASSERT_EQ(entries.items.size(), 11u);
  // The keys are compared in the order written. A zone has the six counts from "nodes" to "down";
  // the hub below has the same keys without them.
  EXPECT_EQ(entries[0].Keys(),
            (std::vector<std::string>{"kind",  "address",  "name",  "location", "nodes",
                                      "total", "hub",      "pvt",   "hold",     "down",
                                      "node",  "status",   "sysop", "phone",    "speed",
                                      "flags", "internet", "zone",  "region",   "net"}));
  const JsonValue& hub = entries[4];
  EXPECT_EQ(hub.Keys(), (std::vector<std::string>{"kind", "address", "name", "location", "node",
                                                  "status", "sysop", "phone", "speed", "flags",
                                                  "internet", "zone", "region", "net"}));
  EXPECT_EQ(hub["kind"].text, "node");
  EXPECT_EQ(hub["status"].text, "Hub");
  EXPECT_EQ(hub["sysop"].text, "Hub Sysop");
  EXPECT_EQ(hub["flags"].items.size(), 2u);
  EXPECT_EQ(hub["internet"][1]["protocol"].text, "ifcico");
  // The host stands without the brackets ServiceText puts round it, since the port has a key of
  // its own.
  EXPECT_EQ(hub["internet"][1]["host"].text, "::1");
  EXPECT_EQ(hub["internet"][1]["port"].text, "6");
  EXPECT_EQ(hub["region"].text, "24");
  EXPECT_TRUE(entries[1]["region"].IsNull());  // a zone's own node
  EXPECT_EQ(entries[9]["node"].text, "");

  const std::string& csv = csv_sink.text;
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "kind,address,name,location,nodes,total,hub,pvt,hold,down,node,status,sysop,phone,"
            "speed,flags,internet,zone,region,net");
  // Seven commas after the location leave the six count columns empty, so the row keeps the
  // header's columns. The flags are joined by commas and need quotes; the services are joined by a
  // blank and need none.
  EXPECT_NE(csv.find("\r\nnode,2:2400/100,Hub One,Potsdam,,,,,,,2:2400/100,Hub,Hub Sysop,"
                     "49-331-1,9600,\"IBN:hub.example.org:24555,IFC:[::1]:6\","
                     "binkp://hub.example.org:24555 ifcico://[::1]:6,2,24,2400\r\n"),
            std::string::npos)
      << csv;
}

TEST(NodeQueryTest, AnAddressOrANameOrASysopInAnyCase) {
  const Published out = Publish(kList);
  // The addresses expected are the entries', not the texts searched: "2:2400/0" is the host's
  // node, whose entry has the address "2:2400". "sysop" finds 2:2400/101 once only, because the
  // sysop on its second line is "Again".
  const struct {
    const char* what;
    std::vector<std::string> found;
  } cases[] = {
      {"2:2400/100", {"2:2400/100"}},
      {"2:2400", {}},  // an address is whole
      {"2:2400/0", {"2:2400"}},
      {"hub_one", {"2:2400/100"}},
      {"HUB SYSOP", {"2:2400/100"}},
      {"potsdam", {}},  // the location is not searched
      {"sysop", {"2:2/1", "2:2400", "2:2400/100", "2:2400/101", "2:2400/102", "2:2400/103"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const NodeQuery query(c.what);
    std::vector<std::string> found;
    for (const Entry& entry : out.entries)
      if (query.Matches(entry)) found.push_back(entry.address);
    EXPECT_EQ(found, c.found) << c.what;
    // Asked of the lines before their entries are made: the same nodes, the
    // same problems told.
    const Published searched = Publish(kList, Mode::kAll, kMostHeldForZone, &query);
    found.clear();
    // The zone, region and host entries come out of a search whether they match or not, so Matches
    // is asked again before the two results are compared.
    for (const Entry& entry : searched.entries)
      if (query.Matches(entry)) found.push_back(entry.address);
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(searched.problems, out.problems) << c.what;
  }
  // Asked of a line's bytes first, a search misses none that its fields
  // would give, wherever in the line the text stands: random lines, texts
  // taken from them.
  std::mt19937 random(5);
  // So few different bytes make a text likely to turn up in several fields and in the other case.
  // Underscore and blank, comma and colon are there because reading a line treats them differently
  // from letters.
  const std::string kBytes = "aAzZ_ ,:x1\x84";
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const size_t length = random() % 70;
    for (size_t i = 0; i < length; ++i) line += kBytes[random() % kBytes.size()];
    std::string what = line.substr(random() % (length + 1));
    // The text is cut from the line itself, 20 bytes at most, and may run across commas. It is
    // empty when the cut starts at the line's end.
    what.resize(std::min<size_t>(what.size(), 1 + random() % 20));
    const NodeQuery query(what);
    NodeLine read;
    read.Read(line);
    // Only one direction is asked for. The look at the bytes may let through a line that its
    // fields then turn down, but it must not drop one they would match.
    if (query.MatchesLine(read, Placement())) {
      ASSERT_TRUE(query.MayMatchBytes(line, Placement())) << line << " / " << what;
    }
  }
  // Letters beyond ASCII, as the command line gives them, match the list's CP437.
  Entry entry;
  entry.node_fields = std::make_shared<const NodeFields>();
  // The letter is byte 84 in CP437 and the bytes C3 A4 in UTF-8, so the query has to be converted
  // before it is compared.
  entry.name = "M\x84rchen";
  EXPECT_TRUE(NodeQuery("m\xC3\xA4rchen").Matches(entry));
  const NodeQuery query("m\xC3\xA4rchen box");
  const Published searched =
      Publish({"Zone,2,Zone_Two,Europe,Zone_Sysop,1,9600", ",5,_M\x84rchen_Box_,Here,Sysop,1,300"},
              Mode::kAll, kMostHeldForZone, &query);
  // The zone is published without matching; the node is found though its name has underscores and
  // capitals where the query has blanks and small letters. It stands directly under the zone, so
  // its net is the zone's number.
  ASSERT_EQ(searched.entries.size(), 2u);
  EXPECT_EQ(searched.entries[1].address, "2:2/5");
}

TEST(NodeTextTest, ABlockANodeEveryFieldNamedTheServicesSpelledOut) {
  const Published out = Publish(kList);
  StringSink sink;
  const std::unique_ptr<Writer> writer = NewWriter(Format::kText, &sink, true);
  writer->Begin(ListFacts(), Mode::kAll);
  writer->Add(out.entries[3]);
  writer->Add(out.entries[7]);
  writer->End(ListFacts(), Totals());
  // Labels are padded to 11 columns, and a second service lines up under the first. A blank line
  // separates two nodes but does not follow the last. The flags are shown as they stand, while the
  // services are worked out: "IBN:" names no host, and port 0 in "ITN:host:0" gives way to
  // telnet's 23.
  EXPECT_EQ(sink.text,
            "Node:      2:2400/0\r\nStatus:    Host\r\nName:      Net 2400\r\n"
            "Location:  Berlin\r\nSysop:     Host Sysop\r\nPhone:     49-30-2\r\n"
            "Speed:     9600\r\nFlags:     INA:net.example.org,IBN,ITN:2323\r\n"
            "Internet:  binkp (IBN) at net.example.org, port 24554\r\n"
            "           telnet (ITN) at net.example.org, port 2323\r\n"
            "Lies in:   zone 2, region 24, net 2400\r\n"
            "\r\n"
            "Node:      2:2400/103\r\nStatus:    Bad\r\nName:      Odd Keyword\r\n"
            "Location:  Potsdam\r\nSysop:     Odd Sysop\r\nPhone:     1\r\nSpeed:     300\r\n"
            "Flags:     IBN:,ITN:host:0\r\n"
            "Internet:  binkp (IBN) at no host named, port 24554\r\n"
            "           telnet (ITN) at host, port 23\r\n"
            "Lies in:   zone 2, region 24, net 2400\r\n");
}

std::string PageOf(const std::vector<std::string>& lines) {
  const Published out = Publish(lines);
  StringSink sink;
  const std::unique_ptr<Writer> writer = NewWriter(Format::kHtml, &sink, true);
  writer->Begin(ListFacts(), Mode::kAll);
  for (const Entry& entry : out.entries) writer->Add(entry);
  // These totals are the same whatever lines are given, so a test using this page must not rest on
  // them.
  writer->End(ListFacts(), Totals{1, 1, 1, 11});
  return sink.text;
}

// Goes on one character after each find, so pieces that overlap are each counted: "aa" is in "aaa"
// twice.
size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

TEST(NodePageTest, EveryNodeUnderItsNetInAnElementOfItsAddress) {
  const std::string page = PageOf(kList);
  // 2:2400/101 is left out here because two lines have that address; its links are counted below
  // instead.
  for (const char* id : {"2:2/0", "2:2/1", "2:24/0", "2:2400/0", "2:2400/100", "2:2400/104"})
    EXPECT_EQ(Count(page, "id=\"" + std::string(id) + "\""), 1u) << id;
  // The net's <details> holds its nodes; the line standing twice is twice.
  const size_t net = page.find("<li id=\"2:2400/0\"><details><summary>");
  ASSERT_NE(net, std::string::npos);
  // Position in the page stands for nesting: the net's item must open before that of its hub.
  EXPECT_LT(net, page.find("<li id=\"2:2400/100\" class=\"o\">"));
  EXPECT_EQ(Count(page, "<a href=\"#2:2400/101\">"), 2u);
  EXPECT_NE(page.find("<em>Hub Sysop</em>"), std::string::npos);
  EXPECT_EQ(Count(page, "<script>"), 1u);
  EXPECT_NE(page.find("<input type=\"search\" id=\"q\" hidden"), std::string::npos);
}

// The one script and the style are allowed by their hashes, nothing else:
// the hashes are those of the page's own text.
TEST(NodePageTest, TheContentSecurityPolicyAllowsOnlyThePagesOwnScriptAndStyle) {
  // Known digests, since the policy test below uses the same two functions on both sides and could
  // not notice a wrong hash. The 1000 bytes fill 15 blocks of 64 and leave 40, which tests
  // carrying over from block to block.
  EXPECT_EQ(Base64(Sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(Base64(Sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(Base64(Sha256(std::string(1000, 'a'))), "Qe3s5C1j6Nm/UVqbppMuHCDLyfWl0TRkWttdsblzfqM=");
  const std::string page = PageOf(kList);
  // Gives what lies between the first `open` and the next `close`. Both must be in the page.
  const auto between = [&page](const std::string& open, const std::string& close) {
    const size_t from = page.find(open) + open.size();
    return page.substr(from, page.find(close, from) - from);
  };
  const std::string policy = between("Content-Security-Policy\" content=\"", "\"");
  // A browser hashes the exact text between the tags, blanks and line ends included, so one byte's
  // difference would keep the script or the style from being used.
  EXPECT_EQ(policy, "default-src 'none'; script-src 'sha256-" +
                        Base64(Sha256(between("<script>", "</script>"))) + "'; style-src 'sha256-" +
                        Base64(Sha256(between("<style>", "</style>"))) +
                        "'; base-uri 'none'; form-action 'none'");
  // A page without the search runs no script at all.
  StringSink sink;
  // Leaving out the third argument gives the page without the search.
  const std::unique_ptr<Writer> writer = NewWriter(Format::kHtml, &sink);
  writer->Begin(ListFacts(), Mode::kAll);
  writer->End(ListFacts(), Totals());
  EXPECT_NE(sink.text.find("script-src 'none'"), std::string::npos);
  EXPECT_EQ(sink.text.find("<script"), std::string::npos);
}

TEST(NodePageTest, NothingOfTheListReachesMarkupUnescaped) {
  const std::string page = PageOf({
      "Zone,2,<script>alert(1)</script>,\"x\",'</em>,1,300,CM",
      ",1,</li><a_href=javascript:x>,Place,\"><svg_onload=x>,1,300,IBN:\"><b>",
  });
  // The one found is the page's own; the system name in the list must not add a second.
  EXPECT_EQ(Count(page, "<script>"), 1u);
  // "</em>" is looked for with a comma after it because the page itself closes a sysop's name with
  // that tag. "<svg" is looked for both with the underscore and with the blank that replaces it.
  for (const char* raw : {"<svg onload", "<a href=javascript", "\"><b>", "</em>,", "<svg_"})
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  // The text must still be shown, escaped, and not merely dropped.
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("&quot;&gt;&lt;svg onload=x&gt;"), std::string::npos);
}

// A history's versions of the nodes found: each entry with the weeks it was
// listed so, in every format; as text a timeline a node.
TEST(HistoryVersionsTest, EachVersionWithTheWeeksItWasListedSo) {
  const Published out = Publish(kList);
  // Makes a version of an entry already published. Its node fields are shared and const, so they
  // are copied, given their dates and put into a new object; out.entries stays as it was. An empty
  // `to` means still listed in the newest week.
  const auto version = [&out](size_t at, const char* from, const char* to) {
    Entry entry = out.entries[at];
    NodeFields fields = entry.node();
    fields.version = true;
    fields.from = from;
    fields.to = to;
    entry.node_fields = std::make_shared<const NodeFields>(fields);
    return entry;
  };
  // The host listed since the second week; its first node changed between
  // the second and third weeks; the hub listed in the first week, gone in
  // the second, back in the third, gone again in the newest.
  const std::vector<std::string> weeks = {"1996-12-27", "1997-01-03", "1997-01-10", "1997-01-17"};
  // Versions of one node stand next to each other, oldest first. The indexes are those of kList's
  // entries: 3 the host, 1 the zone's first node, 4 the hub.
  const std::vector<Entry> versions = {
      version(3, "1997-01-03", ""),           version(1, "1996-12-27", "1997-01-03"),
      version(1, "1997-01-10", ""),           version(4, "1996-12-27", "1996-12-27"),
      version(4, "1997-01-10", "1997-01-10"),
  };
  std::map<Format, std::string> written;
  for (Format format : {Format::kText, Format::kJson, Format::kCsv, Format::kHtml}) {
    StringSink sink;
    const std::unique_ptr<Writer> writer = NewWriter(format, &sink, true, &weeks);
    writer->Begin(ListFacts(), Mode::kAll);
    for (const Entry& entry : versions) writer->Add(entry);
    writer->End(ListFacts(), Totals{1, 1, 1, 11});
    written[format] = sink.text;
  }
  // "then gone" comes from comparing the dates with the weeks. The node 2:2/1 ends on 01-03 and
  // starts again on 01-10, the very next week, so nothing is said. The hub ends on 12-27 and is
  // back on 01-10, with 01-03 between; its last version ends before the newest week, 01-17. Long
  // lines break at a blank and go on indented by two.
  EXPECT_EQ(written[Format::kText],
            "Node 2:2400/0\r\n"
            "since 1997-01-03: Net 2400 [Berlin], Host, sysop Host Sysop, 49-30-2, 9600,\r\n"
            "  INA:net.example.org,IBN,ITN:2323\r\n"
            "\r\n"
            "Node 2:2/1\r\n"
            "1996-12-27 to 1997-01-03: Zone Node [Bonn], sysop A Sysop, -Unpublished-, 300,\r\n"
            "  IBN;\r\n"
            "since 1997-01-10: Zone Node [Bonn], sysop A Sysop, -Unpublished-, 300, IBN\r\n"
            "\r\n"
            "Node 2:2400/100\r\n"
            "1996-12-27 to 1996-12-27: Hub One [Potsdam], Hub, sysop Hub Sysop, 49-331-1,\r\n"
            "  9600, IBN:hub.example.org:24555,IFC:[::1]:6;\r\n"
            "then gone;\r\n"
            "1997-01-10 to 1997-01-10: Hub One [Potsdam], Hub, sysop Hub Sysop, 49-331-1,\r\n"
            "  9600, IBN:hub.example.org:24555,IFC:[::1]:6;\r\n"
            "then gone\r\n");

  const JsonValue json = ParseJson(written[Format::kJson]);
  const JsonValue& entries = json["entries"];
  ASSERT_EQ(entries.items.size(), versions.size());
  // A host's version has no counts: they are a week's.
  EXPECT_EQ(entries[0].Keys(),
            (std::vector<std::string>{"kind", "address", "name", "location", "node", "status",
                                      "sysop", "phone", "speed", "flags", "internet", "zone",
                                      "region", "net", "from", "to"}));
  EXPECT_EQ(entries[0]["kind"].text, "host");
  EXPECT_EQ(entries[0]["from"].text, "1997-01-03");
  EXPECT_TRUE(entries[0]["to"].IsNull());
  EXPECT_EQ(entries[3]["to"].text, "1996-12-27");

  const std::string& csv = written[Format::kCsv];
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "kind,address,name,location,nodes,total,hub,pvt,hold,down,node,status,sysop,phone,"
            "speed,flags,internet,zone,region,net,from,to");
  EXPECT_NE(csv.find("\r\nhost,2:2400,Net 2400,Berlin,,,,,,,2:2400/0,Host,"), std::string::npos);
  EXPECT_NE(csv.find(",2,,2,1997-01-10,\r\n"), std::string::npos);  // listed in the newest week
  EXPECT_NE(csv.find(",2,24,2400,1997-01-10,1997-01-10\r\n"), std::string::npos);
  // One line end for each version and one for the header; this holds only because no field here
  // has a line break in it.
  EXPECT_EQ(Count(csv, "\r\n"), versions.size() + 1);
  // A version is one by its flag, whatever its dates hold, and they are
  // fields as any other: a row of its own, its columns those of the header.
  {
    StringSink sink;
    const std::unique_ptr<Writer> writer = NewWriter(Format::kCsv, &sink, true, &weeks);
    writer->Begin(ListFacts(), Mode::kAll);
    // The value tries all the quoting at once. An apostrophe goes before the leading "=", so that
    // a spreadsheet takes it as text and not as a formula; the quotes are doubled, and the field
    // is quoted for its comma, quotes and line break. The empty first date stays an empty column.
    writer->Add(version(4, "", "=1,\"2\"\r\nx"));
    writer->End(ListFacts(), Totals{1, 1, 1, 11});
    EXPECT_NE(sink.text.find(",2,24,2400,,\"'=1,\"\"2\"\"\r\nx\"\r\n"), std::string::npos)
        << sink.text;
  }

  // Each node's first version carries its address as the id; the others as
  // data, for the search.
  const std::string& page = written[Format::kHtml];
  // An id may stand only once in a page, and the hub has two versions: the first has the id, the
  // second the data attribute.
  EXPECT_EQ(Count(page, "id=\"2:2400/100\""), 1u);
  EXPECT_EQ(Count(page, "data-a=\"2:2400/100\""), 1u);
  EXPECT_EQ(Count(page, " class=\"o\">"), versions.size());
  EXPECT_NE(page.find("Berlin \xC2\xB7 <em>Host Sysop</em>"), std::string::npos);
  // C2 B7 is the middle dot in UTF-8. An empty end date gives "since", a set one gives "to", even
  // when the version ran up to the week before the next.
  EXPECT_NE(page.find(" \xC2\xB7 listed since 1997-01-03</span>"), std::string::npos);
  EXPECT_NE(page.find(" \xC2\xB7 listed 1996-12-27 to 1997-01-03</span>"), std::string::npos);
}

TEST(NetworkOfTest, TheWordsBeforeNodelist) {
  // The name is what stands between ";A " and the word "Nodelist", which is known in any case.
  // With nothing between them, or on a line that does not start with ";A", the result is empty.
  EXPECT_EQ(NetworkOf(";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 1"),
            "FidoNet");
  EXPECT_EQ(NetworkOf(";A  Nodelist for Friday"), "");
  EXPECT_EQ(NetworkOf(";A fsxNet NODELIST for"), "fsxNet");
  EXPECT_EQ(NetworkOf(";S FidoNet Nodelist"), "");
  EXPECT_EQ(NetworkOf("Zone,1"), "");
}

}  // namespace
}  // namespace publish
