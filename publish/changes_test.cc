// The changes between two lists: which entries, in what order, and as text,
// JSON, CSV and a page.
#include "publish/changes.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "publish/testing/json_value.h"
#include "publish/testing/string_sink.h"

namespace publish {
namespace {

using testing::JsonValue;
using testing::ParseJson;
using Type = Change::Type;

using testing::StringSink;

Entry Made(Kind kind, std::string address, std::string name = "Name",
           std::string location = "Place", Counts counts = {}) {
  Entry entry;
  entry.kind = kind;
  entry.address = std::move(address);
  entry.name = std::move(name);
  entry.location = std::move(location);
  entry.counts = counts;
  return entry;
}

using List = std::deque<Entry>;

Entry Host(std::string address) { return Made(Kind::kHost, std::move(address)); }

// "+2:1 -2:2 ~2:3": each change's mark and address.
std::string Marks(const std::vector<Change>& changes) {
  std::string marks;
  for (const Change& change : changes) {
    if (!marks.empty()) marks += " ";
    switch (change.type) {
      case Type::kAdded: marks += "+" + change.after->address; break;
      case Type::kRemoved: marks += "-" + change.before->address; break;
      case Type::kChanged: marks += "~" + change.after->address; break;
    }
  }
  return marks;
}

List Hosts(std::initializer_list<const char*> addresses) {
  List entries;
  for (const char* address : addresses) entries.push_back(Host(address));
  return entries;
}

TEST(ChangesBetweenTest, AddedInTheNewOrderAndRemovedWhereTheyStood) {
  const struct {
    List before, after;
    const char* marks;
  } cases[] = {
      {Hosts({"1", "2", "3"}), Hosts({"1", "2", "3"}), ""},
      {Hosts({"1", "3"}), Hosts({"1", "2", "3", "4"}), "+2 +4"},
      {Hosts({"1", "2", "3"}), Hosts({"1", "3"}), "-2"},
      // Gone first: first; gone last: last; gone in a row: in their order.
      {Hosts({"1", "2", "3"}), Hosts({"2"}), "-1 -3"},
      {Hosts({"1", "2", "3", "4", "5"}), Hosts({"1", "5"}), "-2 -3 -4"},
      // A gone entry follows what preceded it, an added one comes after it.
      {Hosts({"1", "2", "3"}), Hosts({"1", "9", "3"}), "-2 +9"},
      {Hosts({"1", "2"}), Hosts({"0", "2"}), "-1 +0"},
      // What preceded it moved: it goes with it.
      {Hosts({"1", "2", "3", "4"}), Hosts({"3", "4", "1"}), "-2"},
      {Hosts({"5", "6", "7"}), Hosts({"7", "5"}), "-6"},
      {Hosts({"1", "2"}), Hosts({}), "-1 -2"},
      {Hosts({}), Hosts({"1", "2"}), "+1 +2"},
      // The n-th of a doubled address is matched with the n-th.
      {Hosts({"1", "1", "2"}), Hosts({"1", "2"}), "-1"},
      {Hosts({"1", "2"}), Hosts({"1", "2", "1"}), "+1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Marks(ChangesBetween(c.before, c.after)), c.marks);

  const List before = Hosts({"5", "6", "7"}), after = Hosts({"7", "5"});
  const std::vector<Change> last = ChangesBetween(before, after);
  EXPECT_EQ(last[0].before, &before[1]);
  EXPECT_EQ(last[0].after, nullptr);
}

TEST(ChangesBetweenTest, EntriesAreMatchedByKindAndAddress) {
  const List before = {Made(Kind::kZone, "2"), Made(Kind::kRegion, "2:24"),
                       Made(Kind::kHost, "2:24")};
  const List after = {Made(Kind::kZone, "2"), Made(Kind::kHost, "2:24"),
                      Made(Kind::kRegion, "2:25")};
  const std::vector<Change> changes = ChangesBetween(before, after);
  ASSERT_EQ(Marks(changes), "-2:24 +2:25");
  EXPECT_EQ(changes[0].before->kind, Kind::kRegion);
}

TEST(ChangesBetweenTest, ANameAPlaceOrAnyCountMakesAChange) {
  const Entry base = Made(Kind::kHost, "2:5020", "Name", "Place", {1, 2, 3, 4, 5, 6});
  const auto with = [&](auto edit) {
    Entry entry = base;
    edit(entry);
    return entry;
  };
  const Entry edited[] = {
      with([](Entry& e) { e.name = "Other"; }),   with([](Entry& e) { e.location = "Elsewhere"; }),
      with([](Entry& e) { e.counts.nodes = 9; }), with([](Entry& e) { e.counts.total = 9; }),
      with([](Entry& e) { e.counts.hub = 9; }),   with([](Entry& e) { e.counts.pvt = 9; }),
      with([](Entry& e) { e.counts.hold = 9; }),  with([](Entry& e) { e.counts.down = 9; }),
  };
  const List before = {base};
  for (const Entry& entry : edited) {
    const List after = {entry};
    const std::vector<Change> changes = ChangesBetween(before, after);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].type, Type::kChanged);
    EXPECT_EQ(changes[0].before, &before[0]);
    EXPECT_EQ(changes[0].after, &after[0]);
  }
  EXPECT_TRUE(ChangesBetween(before, before).empty());
}

TEST(ComparedListsTest, BothListsTogetherAreHeldUpToTheLimitInBytes) {
  const auto held_until_refused = [](const Entry& entry) {
    ComparedLists lists(uint64_t{1} << 20);
    for (size_t count = 0;; ++count) {
      const Refusal refusal = count % 2 == 0 ? lists.AddBefore(entry) : lists.AddAfter(entry);
      if (!refusal.empty()) {
        EXPECT_EQ(refusal,
                  "the two lists hold more than 1 MB of entries to compare: more than any two "
                  "nodelists hold");
        return count;
      }
    }
  };
  const Entry small = Host("2:1");
  const size_t small_ones = held_until_refused(small);
  EXPECT_GT(small_ones, 1000u);
  EXPECT_LE(small_ones * HeldBytes(small), size_t{1} << 20);
  // Bytes count, not entries: long names fill the limit sooner.
  const size_t long_ones =
      held_until_refused(Made(Kind::kHost, "2:1", std::string(1000, 'x'), std::string(1000, 'y')));
  EXPECT_LT(2 * long_ones, small_ones);
}

ListFacts FactsOf(int year, int month, int day, int day_number, const char* file) {
  ListFacts facts;
  facts.files = {file};
  facts.year = year;
  facts.month = month;
  facts.day = day;
  facts.day_number = day_number;
  facts.crc = CrcVerdict::kMatches;
  facts.stated = facts.computed = 4711;
  return facts;
}

// A week of changes with one of each sort, and a CP437 name; the lists stay,
// as the changes point into them.
const std::vector<Change>& SomeChanges() {
  static const List before = {
      Made(Kind::kZone, "2", "Europe", "Europe", {0, 9, 0, 0, 0, 0}),
      Made(Kind::kHost, "2:5020", "Moscow Net", "Moscow", {5, 6, 1, 0, 0, 0}),
      Made(Kind::kHost, "2:5030", "Old Net", "Somewhere", {1, 2, 0, 0, 0, 0}),
      Made(Kind::kHost, "2:5040", "K\x94ln Net", "K\x94ln", {0, 1, 0, 0, 0, 0}),
  };
  static const List after = {
      Made(Kind::kZone, "2", "Europe", "Europe", {0, 10, 0, 0, 0, 1}),
      Made(Kind::kHost, "2:5020", "Moscow, \"Net\"", "Moskva", {5, 6, 1, 0, 0, 0}),
      Made(Kind::kHost, "2:5040", "K\x94ln Net", "K\x94ln", {1, 2, 0, 0, 0, 0}),
      Made(Kind::kHost, "2:5050", "<New> Net", "Bonn", {0, 1, 0, 0, 0, 0}),
  };
  static const std::vector<Change> changes = ChangesBetween(before, after);
  return changes;
}

std::string Written(Format format, const std::vector<Change>& changes = SomeChanges()) {
  StringSink sink;
  WriteChanges(format, FactsOf(1996, 12, 27, 362, "nodelist.362"),
               FactsOf(1997, 1, 3, 3, "nodelist.003"), Mode::kAll, changes, &sink);
  return sink.text;
}

constexpr char kHeader[] =
    "Nodelist changes\r\n"
    "From nodelist.362: Friday, 27 December 1996, day 362\r\n"
    "To nodelist.003: Friday, 3 January 1997, day 003\r\n"
    "\r\n";

TEST(ChangesTextTest, TheHeaderThenALineAChangeInTheListsBytesThenTheCounts) {
  EXPECT_EQ(Written(Format::kText),
            std::string(kHeader) +
                "~ Zone 2 - Europe [Europe] (total 9 -> 10, down 0 -> 1)\r\n"
                "~ Host 2:5020 - Moscow, \"Net\" [Moskva] (was: Moscow Net [Moscow])\r\n"
                "- Host 2:5030 - Old Net [Somewhere]\r\n"
                "~ Host 2:5040 - K\x94ln Net [K\x94ln] (nodes 0 -> 1, total 1 -> 2)\r\n"
                "+ Host 2:5050 - <New> Net [Bonn]\r\n"
                "1 added, 1 removed, 3 changed\r\n");
  const Entry before = Made(Kind::kRegion, "2:24", "A", "B", {1, 2, 0, 0, 0, 0});
  Entry after = Made(Kind::kRegion, "2:24", "C", "B", {1, 3, 0, 0, 0, 0});
  EXPECT_EQ(Written(Format::kText, ChangesBetween(List{before}, List{after})),
            std::string(kHeader) +
                "~ Region 2:24 - C [B] (was: A [B]; total 2 -> 3)\r\n0 added, 0 removed, 1 "
                "changed\r\n");
  EXPECT_EQ(Written(Format::kText, {}), std::string(kHeader) + "0 added, 0 removed, 0 changed\r\n");
}

// The header names each list by its files' names without their folders, as
// the console shows a name, with its date and day number, or what there is.
TEST(ChangesTextTest, TheHeaderNamesTheFilesWithoutFoldersAndTheirDates) {
  ListFacts diffed = FactsOf(1997, 1, 3, 3, "/srv/spool/nodelist.362");
  diffed.files.push_back("/srv/spool/nodediff.003");
  diffed.files.push_back("../nodediff.010");
  ListFacts bare;
  bare.files = {"in\x1b[2J\xE2\x80\xAE.lst"};
  StringSink sink;
  WriteChanges(Format::kText, bare, diffed, Mode::kAll, {}, &sink);
  EXPECT_EQ(sink.text,
            "Nodelist changes\r\n"
            "From in\\x1b[2J\\u202e.lst: undated\r\n"
            "To nodelist.362 with nodediff.003 and nodediff.010 applied: Friday, 3 January\r\n"
            "  1997, day 003\r\n"
            "\r\n0 added, 0 removed, 0 changed\r\n");
  sink.text.clear();
  WriteChanges(Format::kText, ListFacts(), ListFacts(), Mode::kAll, {}, &sink);
  EXPECT_EQ(sink.text,
            "Nodelist changes\r\nFrom undated\r\nTo undated\r\n\r\n0 added, 0 removed, 0 "
            "changed\r\n");
}

TEST(ChangesTextTest, ALineWrapsAtABlankAndALongWordIsCut) {
  const struct {
    const char* line;
    const char* wrapped;
  } cases[] = {
      {"", "\r\n"},
      {"short", "short\r\n"},
      {"abcde fghi", "abcde fghi\r\n"},               // exactly full
      {"abcde fghij", "abcde\r\n  fghij\r\n"},        // one column over
      {"abcdefghij klm", "abcdefghij\r\n  klm\r\n"},  // the blank just past the line
      {"abc    defgh", "abc\r\n  defgh\r\n"},         // the blanks at the break dropped
      {"a b c d e f g h i j k", "a b c d e\r\n  f g h i\r\n  j k\r\n"},
      {"abcdefghijklmnop", "abcdefghij\r\n  klmnop\r\n"},  // a word longer than a line
      {"ab cdefghijklmnopqrstu", "ab\r\n  cdefghij\r\n  klmnopqr\r\n  stu\r\n"},
      {"abcdefghij   ", "abcdefghij\r\n"},                              // blanks past the end
      {"K\x94ln K\x94ln K\x94ln", "K\x94ln K\x94ln\r\n  K\x94ln\r\n"},  // a CP437 byte a column
  };
  for (const auto& c : cases) {
    std::string out;
    AppendWrapped(&out, c.line, 10);
    EXPECT_EQ(out, c.wrapped) << '"' << c.line << '"';
  }
}

// At most 79 columns counted on what is shown: a control escaped takes the
// columns of its escape, and a word longer than a line is cut.
TEST(ChangesTextTest, ALongChangeWrapsWithinAnEchosColumnsCountingEscapes) {
  const Entry before = Made(Kind::kHost, "2:5020", "Net", "Moscow", {1, 2, 0, 0, 0, 0});
  const Entry after = Made(Kind::kHost, "2:5020", std::string(30, '\x1b'),
                           "A rather long place name that goes on", {3, 4, 0, 0, 0, 0});
  std::string escapes;
  for (int i = 0; i < 30; ++i) escapes += "\\x1b";
  EXPECT_EQ(Written(Format::kText, ChangesBetween(List{before}, List{after})),
            std::string(kHeader) + "~ Host 2:5020 -\r\n  " + escapes.substr(0, 77) + "\r\n  " +
                escapes.substr(77) + " [A rather long place name that\r\n" +
                "  goes on] (was: Net [Moscow]; nodes 1 -> 3, total 2 -> 4)\r\n" +
                "0 added, 0 removed, 1 changed\r\n");
}

TEST(ChangesJsonTest, FromToAndTheThreeGroups) {
  const JsonValue json = ParseJson(Written(Format::kJson));
  EXPECT_EQ(json.Keys(),
            (std::vector<std::string>{"mode", "from", "to", "added", "removed", "changed"}));
  EXPECT_EQ(json["from"]["date"].text, "1996-12-27");
  EXPECT_EQ(json["to"]["files"][0].text, "nodelist.003");
  EXPECT_TRUE(json["to"]["crc"]["matches"].boolean);
  ASSERT_EQ(json["added"].items.size(), 1u);
  EXPECT_EQ(json["added"][0]["name"].text, "<New> Net");
  ASSERT_EQ(json["removed"].items.size(), 1u);
  EXPECT_EQ(json["removed"][0]["address"].text, "2:5030");
  ASSERT_EQ(json["changed"].items.size(), 3u);
  const JsonValue& moscow = json["changed"][1];
  EXPECT_EQ(moscow.Keys(), (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(moscow["before"]["name"].text, "Moscow Net");
  EXPECT_EQ(moscow["after"]["name"].text, "Moscow, \"Net\"");
  EXPECT_EQ(json["changed"][2]["after"]["location"].text, "Köln");
  EXPECT_EQ(json["changed"][0]["after"]["down"].text, "1");

  const JsonValue none = ParseJson(Written(Format::kJson, {}));
  for (const char* group : {"added", "removed", "changed"}) EXPECT_TRUE(none[group].items.empty());
}

TEST(ChangesCsvTest, RowsWithTheirChangeFirstAndAChangedEntryTwice) {
  const List before = {Made(Kind::kHost, "2:1", "Old, \"A\"", "X", {0, 1, 0, 0, 0, 0}),
                       Made(Kind::kHost, "2:2", "Gone", "Y", {0, 1, 0, 0, 0, 0})};
  const List after = {Made(Kind::kHost, "2:1", "New", "X", {0, 1, 0, 0, 0, 0}),
                      Made(Kind::kHost, "2:3", "K\x94ln", "Z", {0, 1, 0, 0, 0, 0})};
  EXPECT_EQ(Written(Format::kCsv, ChangesBetween(before, after)),
            "change,kind,address,name,location,nodes,total,hub,pvt,hold,down\r\n"
            "changed,host,2:1,New,X,0,1,0,0,0,0\r\n"
            "was,host,2:1,\"Old, \"\"A\"\"\",X,0,1,0,0,0,0\r\n"
            "removed,host,2:2,Gone,Y,0,1,0,0,0,0\r\n"
            "added,host,2:3,Köln,Z,0,1,0,0,0,0\r\n");
}

// With every node published, both rows of a changed node carry its node's
// columns, the header naming them.
TEST(ChangesCsvTest, WithEveryNodeTheNodesColumnsBeforeAndAfter) {
  const auto node = [](const char* status, const char* sysop, std::vector<std::string> flags) {
    Entry entry = Made(Kind::kNode, "2:5020/1042", "BBS", "Moscow");
    NodeFields fields;
    fields.node = entry.address;
    fields.status = status;
    fields.sysop = sysop;
    fields.phone = "7-095-1";
    fields.speed = "9600";
    fields.flags = std::move(flags);
    fields.internet = {{Protocol::kBinkp, 24554, "bbs.example.org"}};
    fields.zone = 2;
    fields.net = 5020;
    entry.node_fields = std::make_shared<const NodeFields>(std::move(fields));
    return entry;
  };
  const List before = {node("", "Ivan Petrov", {"CM", "IBN:bbs.example.org"})};
  const List after = {node("Down", "Ivan Petrov", {"IBN:bbs.example.org"})};
  StringSink sink;
  WriteChanges(Format::kCsv, ListFacts(), ListFacts(), Mode::kAll, ChangesBetween(before, after),
               &sink, true);
  EXPECT_EQ(sink.text,
            "change,kind,address,name,location,nodes,total,hub,pvt,hold,down,"
            "node,status,sysop,phone,speed,flags,internet,zone,region,net\r\n"
            "changed,node,2:5020/1042,BBS,Moscow,,,,,,,2:5020/1042,Down,Ivan Petrov,7-095-1,9600,"
            "IBN:bbs.example.org,binkp://bbs.example.org:24554,2,,5020\r\n"
            "was,node,2:5020/1042,BBS,Moscow,,,,,,,2:5020/1042,,Ivan Petrov,7-095-1,9600,"
            "\"CM,IBN:bbs.example.org\",binkp://bbs.example.org:24554,2,,5020\r\n");
  // No changes: the header still names the node's columns.
  sink.text.clear();
  WriteChanges(Format::kCsv, ListFacts(), ListFacts(), Mode::kAll, {}, &sink, true);
  EXPECT_EQ(sink.text,
            "change,kind,address,name,location,nodes,total,hub,pvt,hold,down,"
            "node,status,sysop,phone,speed,flags,internet,zone,region,net\r\n");
}

TEST(ChangesHtmlTest, APageOfTheChangesEscapedWithTheirMarks) {
  const std::string page = Written(Format::kHtml);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<title>Nodelist changes to 1997-01-03</title>"), std::string::npos);
  EXPECT_NE(page.find("From nodelist.362: Friday, 27 December 1996, day 362, CRC 04711 matches"),
            std::string::npos);
  EXPECT_NE(page.find("<strong>1</strong>added"), std::string::npos);
  EXPECT_NE(page.find("<strong>3</strong>changed"), std::string::npos);
  EXPECT_NE(page.find("&lt;New&gt; Net"), std::string::npos);
  EXPECT_NE(page.find("Moscow, &quot;Net&quot;"), std::string::npos);
  EXPECT_NE(page.find("was: Moscow Net [Moscow]"), std::string::npos);
  EXPECT_NE(page.find("total 9 → 10, down 0 → 1"), std::string::npos);
  EXPECT_NE(page.find("Köln"), std::string::npos);
  // The marks in the changes' order.
  std::string marks;
  for (size_t at = page.find("<li class=\""); at != std::string::npos;
       at = page.find("<li class=\"", at + 1)) {
    const size_t start = at + 11;
    const std::string kind = page.substr(start, page.find('"', start) - start);
    if (kind == "added" || kind == "removed" || kind == "changed") marks += kind[0];
  }
  EXPECT_EQ(marks,
            "arc"
            "ccrca");  // the three tiles, then the changes
  EXPECT_NE(Written(Format::kHtml, {}).find("No changes."), std::string::npos);
}

}  // namespace
}  // namespace publish
