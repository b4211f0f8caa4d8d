#include "history/history.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "history/list_line.h"
#include "history/testing_node_lines.h"
#include "host/host_files.h"

namespace history {
namespace {

namespace fs = std::filesystem;
using testing::FileText;
using testing::NodesOfText;
using testing::SourceOf;

// A fresh folder for each test, removed afterwards.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/grenlix-history-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    path_ = folder_ + "/history.db";
  }
  void TearDown() override { fs::remove_all(folder_); }

  RecordOutcome Record(const std::string& date, const std::vector<Node>& nodes,
                       const std::string& path = "") {
    Database db(path.empty() ? path_ : path, Database::Access::kRecord);
    Week week;
    week.date = date;
    week.network = "TestNet";
    week.file = "nodelist.001";
    return db.Record(week, SourceOf(nodes));
  }

  std::vector<Node> NodesOn(const std::string& date) {
    Database db(path_, Database::Access::kRead);
    std::vector<Node> nodes;
    db.Nodes(date, [&](const Node& node) { nodes.push_back(node); });
    return nodes;
  }

  std::vector<std::string> Dates() {
    Database db(path_, Database::Access::kRead);
    std::vector<std::string> dates;
    db.Weeks([&](const Week& week) { dates.push_back(week.date); });
    return dates;
  }

  // Every version as stored, without its row's id and place: what must come
  // out the same whatever order the weeks were recorded in.
  std::multiset<std::string> Versions() {
    std::multiset<std::string> versions;
    Rows(
        "SELECT address || '|' || first_date || '|' || last_date || '|' || status || '|' || "
        "name || '|' || sysop || '|' || flags FROM node",
        [&](const std::string& row) { versions.insert(row); });
    return versions;
  }

  // Each row's first column, by sqlite3 as a user queries the file.
  template <typename Sink>
  void Rows(const std::string& sql, Sink sink, const std::string& path = "") {
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2((path.empty() ? path_ : path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &row, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << "\n"
        << sql;
    while (sqlite3_step(row) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(row, 0);
      sink(text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : "NULL");
    }
    sqlite3_finalize(row);
    sqlite3_close(db);
  }

  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
  }

  std::string folder_;
  std::string path_;
};

Node MadeNode(const std::string& address, const std::string& status, const std::string& sysop,
              const std::string& flags = "CM,XA") {
  Node node;
  node.address = address;
  node.status = status;
  node.zone = std::stoll(address.substr(0, address.find(':')));
  node.region = 50;
  node.net = std::stoll(address.substr(address.find(':') + 1));
  node.name = "System " + address;
  node.location = "Moscow";
  node.sysop = sysop;
  node.phone = "7-095-555-0100";
  node.speed = "9600";
  node.flags = flags;
  return node;
}

// Four weeks of a made-up net, each version's dates known.
const std::vector<std::string> kDates = {"2024-01-05", "2024-01-12", "2024-01-19", "2024-01-26"};

std::vector<Node> MadeWeek(size_t week) {
  std::vector<Node> nodes;
  nodes.push_back(MadeNode("2:5020/0", "Host", "Ivan Petrov"));
  if (week >= 1) nodes.push_back(MadeNode("2:5020/5", "", "Olga Smirnova", "CM,IBN"));
  nodes.push_back(MadeNode("2:5020/2", "", week < 2 ? "Anna Kuznetsova" : "Boris Orlov"));
  if (week != 1 && week != 3) nodes.push_back(MadeNode("2:5020/3", "Pvt", "Pavel Sokolov"));
  nodes.push_back(MadeNode("2:5020/4", week == 3 ? "Down" : "", "Sergei Volkov", "IBN:24555"));
  nodes.push_back(MadeNode("1:105/7", "", "Jim Lake", "XA,IBN:bbs.example.org"));
  return nodes;
}

std::string Timeline(Database& db, const std::string& what) {
  std::string timeline;
  db.Find(what, [&](const Version& version) {
    timeline += version.node.address + " " + version.from + ".." +
                (version.to.empty() ? "now" : version.to) + " " + version.node.status + "/" +
                version.node.sysop + "; ";
  });
  return timeline;
}

TEST_F(HistoryTest, WeeksInAnyOrderGiveTheSameVersions) {
  const std::string kTimeline2 =
      "2:5020/2 2024-01-05..2024-01-12 /Anna Kuznetsova; 2:5020/2 2024-01-19..now /Boris Orlov; ";
  const std::string kTimeline3 =
      "2:5020/3 2024-01-05..2024-01-05 Pvt/Pavel Sokolov; "
      "2:5020/3 2024-01-19..2024-01-19 Pvt/Pavel Sokolov; ";
  const std::string kTimeline4 =
      "2:5020/4 2024-01-05..2024-01-19 /Sergei Volkov; 2:5020/4 2024-01-26..now Down/Sergei "
      "Volkov; ";
  std::vector<size_t> order = {0, 1, 2, 3};
  std::multiset<std::string> in_order;
  do {
    SCOPED_TRACE(::testing::Message() << "order " << order[0] << order[1] << order[2] << order[3]);
    fs::remove(path_);
    for (size_t week : order) {
      EXPECT_EQ(Record(kDates[week], MadeWeek(week)).recorded, Recorded::kAdded);
    }
    EXPECT_EQ(Dates(), kDates);
    for (size_t week = 0; week < kDates.size(); ++week) {
      EXPECT_EQ(NodesOn(kDates[week]), MadeWeek(week)) << kDates[week];
    }
    Database db(path_, Database::Access::kRead);
    EXPECT_EQ(Timeline(db, "2:5020/2"), kTimeline2);
    EXPECT_EQ(Timeline(db, "2:5020/3"), kTimeline3);
    EXPECT_EQ(Timeline(db, "2:5020/4"), kTimeline4);
    EXPECT_EQ(Timeline(db, "2:5020/9"), "");
    // A name or a sysop in any case; every version of the node it finds.
    EXPECT_EQ(Timeline(db, "BORIS"), kTimeline2);
    EXPECT_EQ(Timeline(db, "anna_kuz"), kTimeline2);
    EXPECT_EQ(Timeline(db, "system 2:5020/3"), kTimeline3);
    // Host, /5, /2 (two), /3 (two), /4 (two), 1:105/7: a version per change.
    std::multiset<std::string> versions = Versions();
    EXPECT_EQ(versions.size(), 9u);
    if (in_order.empty()) in_order = versions;
    EXPECT_EQ(versions, in_order);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(HistoryTest, AWeekRecordedAgainChangesNothing) {
  for (size_t week : {0, 2, 1}) Record(kDates[week], MadeWeek(week));
  std::string before = FileText(path_);
  for (size_t week : {0, 1, 2}) {
    RecordOutcome outcome = Record(kDates[week], MadeWeek(week));
    EXPECT_EQ(outcome.recorded, Recorded::kUnchanged);
    EXPECT_EQ(outcome.nodes, MadeWeek(week).size());
  }
  EXPECT_EQ(FileText(path_), before);

  // The same date with other nodes, or the same nodes in another order.
  std::vector<Node> changed = MadeWeek(1);
  changed[2].sysop = "Someone Else";
  std::vector<Node> reordered = MadeWeek(1);
  std::swap(reordered[1], reordered[2]);
  for (const auto& nodes : {changed, reordered}) {
    try {
      Record(kDates[1], nodes);
      ADD_FAILURE() << "recorded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), Failure::Kind::kConflict) << failure.what();
      EXPECT_NE(std::string(failure.what()).find("2024-01-12"), std::string::npos);
    }
  }
  EXPECT_EQ(FileText(path_), before);
}

TEST_F(HistoryTest, DuplicatesAndBadWeeks) {
  std::vector<Node> nodes = MadeWeek(0);
  nodes.push_back(MadeNode("2:5020/2", "", "A Second Line"));
  RecordOutcome outcome = Record(kDates[0], nodes);
  EXPECT_EQ(outcome.nodes, nodes.size() - 1);
  EXPECT_EQ(outcome.duplicates, 1u);
  EXPECT_EQ(NodesOn(kDates[0]), MadeWeek(0));

  std::string before = FileText(path_);
  std::vector<Node> long_field = MadeWeek(1);
  long_field[1].flags.assign(kMaxFieldBytes + 1, 'X');
  for (const auto& [date, week] :
       std::vector<std::pair<std::string, std::vector<Node>>>{{"2024-02-30", MadeWeek(1)},
                                                              {"2024-1-12", MadeWeek(1)},
                                                              {"", MadeWeek(1)},
                                                              {kDates[1], long_field}}) {
    try {
      Record(date, week);
      ADD_FAILURE() << date << " recorded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), Failure::Kind::kBadWeek) << failure.what();
    }
  }
  EXPECT_EQ(FileText(path_), before);

  // The limit counts nodes at addresses of their own: a week of just that
  // many, a node listed again besides, is recorded; one node more is not.
  std::vector<Node> full;
  for (size_t i = 0; i < kMaxNodes; ++i) {
    full.push_back(MadeNode("3:" + std::to_string(100 + i / 1000) + "/" + std::to_string(i % 1000),
                            "", "Sysop"));
  }
  full.push_back(full.back());
  EXPECT_EQ(Record(kDates[2], full).nodes, kMaxNodes);
  full.push_back(MadeNode("3:999/999", "", "Sysop"));
  try {
    Record(kDates[3], full);
    ADD_FAILURE() << "a node more than a week holds recorded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), Failure::Kind::kBadWeek);
    EXPECT_EQ(failure.what(),
              path_ + ": the week of " + kDates[3] + ": " + MoreThanAWeekHoldsText());
  }
}

// The queries the manual shows, as sqlite3 runs them.
TEST_F(HistoryTest, TheManualsQueriesAnswer) {
  for (size_t week = 0; week < kDates.size(); ++week) Record(kDates[week], MadeWeek(week));
  std::vector<std::string> rows;
  auto collect = [&](const std::string& row) { rows.push_back(row); };

  Rows(
      "SELECT first_date || ' ' || last_date || ' ' || status || ' ' || sysop FROM node "
      "WHERE address = '2:5020/4' ORDER BY first_date",
      collect);
  EXPECT_EQ(rows, (std::vector<std::string>{"2024-01-05 2024-01-19  Sergei Volkov",
                                            "2024-01-26 2024-01-26 Down Sergei Volkov"}));
  rows.clear();
  Rows(
      "SELECT d.address || ' ' || d.first_date FROM node d "
      "WHERE d.status = 'Down' AND d.first_date >= '2024-01-01' "
      "AND EXISTS (SELECT 1 FROM node p WHERE p.address = d.address AND p.status <> 'Down' "
      "AND p.last_date = (SELECT max(date) FROM week WHERE date < d.first_date))",
      collect);
  EXPECT_EQ(rows, std::vector<std::string>{"2:5020/4 2024-01-26"});
  rows.clear();
  Rows(
      "SELECT zone || ' ' || count(*) FROM node "
      "WHERE last_date = (SELECT max(date) FROM week) "
      "AND ',' || flags || ',' GLOB '*,IBN[,:]*' GROUP BY zone ORDER BY zone",
      collect);
  EXPECT_EQ(rows, (std::vector<std::string>{"1 1", "2 2"}));
}

// The schema as version 1 made it, to the byte: its files are still read.
const char kVersion1Tables[] =
    "CREATE TABLE week (\n  date TEXT PRIMARY KEY NOT NULL,\n  day INTEGER NOT NULL,\n"
    "  network TEXT NOT NULL,\n  file TEXT NOT NULL,\n  crc INTEGER\n) STRICT, WITHOUT ROWID;"
    "CREATE TABLE node (\n  id INTEGER PRIMARY KEY,\n  address TEXT NOT NULL,\n"
    "  first_date TEXT NOT NULL,\n  last_date TEXT NOT NULL,\n  status TEXT NOT NULL,\n"
    "  zone INTEGER NOT NULL,\n  region INTEGER NOT NULL,\n  net INTEGER NOT NULL,\n"
    "  name TEXT NOT NULL,\n  location TEXT NOT NULL,\n  sysop TEXT NOT NULL,\n"
    "  phone TEXT NOT NULL,\n  speed TEXT NOT NULL,\n  flags TEXT NOT NULL\n) STRICT;"
    "CREATE INDEX node_by_address ON node (address, first_date);"
    "CREATE INDEX node_by_last_date ON node (last_date);"
    "CREATE TABLE place (\n  id INTEGER PRIMARY KEY,\n  address TEXT NOT NULL,\n"
    "  first_date TEXT NOT NULL,\n  last_date TEXT NOT NULL,\n  previous TEXT NOT NULL\n"
    ") STRICT;"
    "CREATE INDEX place_by_last_date ON place (last_date);"
    "PRAGMA application_id = 1196576328; PRAGMA user_version = 1;";

// A database that schema version 1 made (no node.line) is read as it is, left
// as it is by a week recorded again, and brought up to this version, whole,
// by the first week recorded into it; the lines kept from then on.
TEST_F(HistoryTest, ADatabaseOfSchemaVersion1IsReadAndBroughtUp) {
  const std::string recorded = folder_ + "/recorded.db";
  for (size_t week : {0, 1}) Record(kDates[week], MadeWeek(week), recorded);
  // The tables exactly as version 1 made them, the rows of the weeks above.
  Sql(kVersion1Tables);
  Sql("ATTACH '" + recorded + "' AS recorded;" +
      "INSERT INTO week SELECT * FROM recorded.week;"
      "INSERT INTO place SELECT * FROM recorded.place;"
      "INSERT INTO node SELECT id, address, first_date, last_date, status, zone, region, net, "
      "name, location, sysop, phone, speed, flags FROM recorded.node;");
  const std::string old = FileText(path_);
  for (size_t week : {0, 1}) EXPECT_EQ(NodesOn(kDates[week]), MadeWeek(week));
  {
    Database db(path_, Database::Access::kRead);
    EXPECT_EQ(Timeline(db, "2:5020/2"), "2:5020/2 2024-01-05..now /Anna Kuznetsova; ");
  }
  // The host's line listed with blanks about its name: its fields do not
  // give the line back, which version 1 did not keep.
  std::vector<Node> again = MadeWeek(1);
  again[0].line = "Host,5020,_System_2:5020/0_,Moscow,Ivan_Petrov,7-095-555-0100,9600,CM,XA";
  {
    // A record that changes nothing, or is refused, leaves the file of
    // version 1, and the same object reads it on as such.
    Database db(path_, Database::Access::kRecord);
    Week week;
    week.date = kDates[1];
    EXPECT_EQ(db.Record(week, SourceOf(again)).recorded, Recorded::kUnchanged);
    std::vector<Node> other = MadeWeek(1);
    other[1].sysop = "Someone Else";
    EXPECT_THROW(db.Record(week, SourceOf(other)), Failure);
    std::vector<Node> nodes;
    db.Nodes(kDates[1], [&](const Node& node) { nodes.push_back(node); });
    EXPECT_EQ(nodes, MadeWeek(1));
    EXPECT_EQ(Timeline(db, "2:5020/2"), "2:5020/2 2024-01-05..now /Anna Kuznetsova; ");
  }
  EXPECT_EQ(FileText(path_), old);

  std::vector<Node> third = MadeWeek(2);
  third[0].line = again[0].line;
  EXPECT_EQ(Record(kDates[2], third).recorded, Recorded::kAdded);
  for (size_t week : {0, 1}) EXPECT_EQ(NodesOn(kDates[week]), MadeWeek(week));
  EXPECT_EQ(NodesOn(kDates[2]), third);
  // Brought up, it holds what a database made new holds.
  std::vector<std::string> schemas[2];
  for (int i = 0; i < 2; ++i) {
    const auto take = [&](const std::string& row) { schemas[i].push_back(row); };
    const std::string& path = i == 0 ? path_ : recorded;
    Rows("SELECT type || name || sql FROM sqlite_schema ORDER BY name", take, path);
    Rows("PRAGMA user_version", take, path);
  }
  EXPECT_EQ(schemas[0], schemas[1]);
  EXPECT_EQ(schemas[0].back(), std::to_string(kSchemaVersion));
}

// A recorded node written as the list's line again: from its fields, or the
// line kept; nothing a database holds can end the line or the list, and only
// the flags and a line kept can hold a comma.
TEST(ListLineTest, TheLineAsListedInTheListsBytes) {
  Node host = MadeNode("2:5020/0", "Host", "Ivan Petrov");
  host.name = "Moscow Net";
  Node node = MadeNode("2:5020/7", "", "J\xC3\xBCrgen M\xC3\xBCller", "");
  node.name = "A, B\r\nZone,1";
  node.location = std::string("\xE2\x82\xAC\x1A\0", 5);  // a sign CP437 lacks, Ctrl-Z, NUL
  Node kept = host;
  kept.line = "HOST,5020,_Moscow_Net_,Moscow,Ivan_Petrov,7-095-555-0100,9600,CM,,XA\n";
  const std::string host_line = "Host,5020,Moscow_Net,Moscow,Ivan_Petrov,7-095-555-0100,9600,CM,XA";
  const struct {
    const Node& node;
    std::string from_fields, listed;
  } cases[] = {
      {host, host_line, host_line},
      {node, ",7,A?_B??Zone?1,???,J\x81rgen_M\x81ller,7-095-555-0100,9600",
       ",7,A?_B??Zone?1,???,J\x81rgen_M\x81ller,7-095-555-0100,9600"},
      {kept, host_line, "HOST,5020,_Moscow_Net_,Moscow,Ivan_Petrov,7-095-555-0100,9600,CM,,XA?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldsLineOf(c.node), c.from_fields) << c.node.address;
    EXPECT_EQ(ListLineOf(c.node), c.listed) << c.node.address;
  }
}

// What a file holds besides a history database, and what it is told as.
TEST_F(HistoryTest, AnythingElseIsRefusedAndLeftAsItWas) {
  std::vector<Node> real = NodesOfText(FileText(std::string(GRENLIX_DATA_DIR) + "/z2daily.067"));
  ASSERT_GT(real.size(), 1000u) << "the shared data's z2daily.067";
  Record("2025-03-08", real);
  const std::string good = FileText(path_);
  ASSERT_GT(good.size(), 64 * 1024u);

  struct Case {
    const char* what;
    std::string bytes;  // the file's content; empty: made by `sql` on the good file
    std::string sql;
    Failure::Kind kind;
  };
  std::string damaged = good;
  for (size_t at = good.size() / 2; at < good.size() / 2 + 4096; ++at) damaged[at] = '\x5a';
  std::string header_damaged = good;
  header_damaged[100] = 0;  // the kind of page 1, the root of sqlite_schema
  const std::vector<Case> cases = {
      {"a text file", FileText(std::string(GRENLIX_DATA_DIR) + "/retrox.070"), "",
       Failure::Kind::kNotHistory},
      {"an SQLite database of another program", "", "PRAGMA application_id = 0",
       Failure::Kind::kNotHistory},
      {"a newer schema", "", "PRAGMA user_version = " + std::to_string(kSchemaVersion + 1),
       Failure::Kind::kNewerSchema},
      {"a schema version 0 of ours", "", "PRAGMA user_version = 0", Failure::Kind::kDamaged},
      {"a table changed", "", "ALTER TABLE week ADD COLUMN x TEXT", Failure::Kind::kDamaged},
      {"truncated", good.substr(0, good.size() / 2), "", Failure::Kind::kDamaged},
      {"pages overwritten", damaged, "", Failure::Kind::kDamaged},
      {"the first page's header damaged", header_damaged, "", Failure::Kind::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream file(path_, std::ios::binary | std::ios::trunc);
      file << (c.bytes.empty() ? good : c.bytes);
    }
    if (!c.sql.empty()) Sql(c.sql);
    const std::string before = FileText(path_);
    for (auto access : {Database::Access::kRead, Database::Access::kRecord}) {
      SCOPED_TRACE(access == Database::Access::kRead ? "read" : "record");
      try {
        Database db(path_, access);
        if (access == Database::Access::kRead) {
          db.Nodes("2025-03-08", [](const Node&) {});
          db.Find("2:5020/1042", [](const Version&) {});
        } else {
          Week week;
          week.date = "2025-03-15";
          db.Record(week, SourceOf(real));
        }
        ADD_FAILURE() << "taken for a history database";
      } catch (const Failure& failure) {
        // A reader does not look at every page: damage inside may meet it as
        // damage, or as a file it cannot take.
        if (access == Database::Access::kRecord || c.bytes.empty() || c.what[0] != 'p') {
          EXPECT_EQ(failure.kind(), c.kind) << failure.what();
        }
        EXPECT_EQ(std::string(failure.what()).rfind(path_ + ": ", 0), 0u) << failure.what();
      }
      EXPECT_EQ(FileText(path_), before);
      EXPECT_FALSE(fs::exists(path_ + "-journal"));
    }
  }

  try {
    Database db(folder_ + "/none.db", Database::Access::kRead);
    ADD_FAILURE() << "a missing file opened";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), Failure::Kind::kMissing);
  }
  EXPECT_FALSE(fs::exists(folder_ + "/none.db"));
  // A database to record whose folder cannot be reached says why.
  for (const auto& [name, reason] :
       {std::pair<std::string, std::string>{folder_ + "/none/history.db",
                                            "no such file or directory"},
        {folder_ + "/" + std::string(300, 'x') + "/history.db", "file name too long"}}) {
    try {
      Database db(name, Database::Access::kRecord);
      ADD_FAILURE() << "opened " << name;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), Failure::Kind::kSystem);
      EXPECT_EQ(failure.what(), name + ": cannot be opened (" + reason + ")");
    }
  }
}

// A database from elsewhere that keeps the schema and holds nonsense: every
// query answers without a crash, and a value past the cap is not held.
TEST_F(HistoryTest, OddContentIsAnsweredOrRefused) {
  Record(kDates[0], MadeWeek(0));
  Sql("INSERT INTO node (address, first_date, last_date, status, zone, region, net, name, "
      "location, sysop, phone, speed, flags) VALUES "
      "('2:5020/2', '2024-01-01', '2029-01-01', '', -1, -1, -1, '', '', '', '', '', ''), "
      "('2:5020/9', 'zzz', '', 'Down', 0, 0, 0, CAST(x'ff00fe' AS TEXT), '', '', '', '', ''), "
      "('', '2024-01-05', '2024-01-05', '', 0, 0, 0, '', '', '', '', '', '')");
  Sql("INSERT INTO place (address, first_date, last_date, previous) VALUES "
      "('2:5020/4', '2024-01-05', '2024-01-05', '2:5020/4'), "
      "('2:5020/0', '2024-01-05', '2024-01-05', '1:105/7'), "
      "('2:5020/7', '2024-01-01', '2024-12-31', '')");
  Sql("INSERT INTO week (date, day, network, file, crc) VALUES ('garbage', -5, '', '', NULL)");
  {
    Database db(path_, Database::Access::kRead);
    size_t count = 0;
    db.Nodes(kDates[0], [&](const Node&) { ++count; });
    EXPECT_EQ(count, MadeWeek(0).size() + 1);
    EXPECT_GE(db.Find("2:5020/2", [](const Version&) {}), 2u);
    // A version whose dates are no dates is refused, never shown as dates.
    for (const char* what : {"2:5020/9", ""}) {
      SCOPED_TRACE(what);
      try {
        db.Find(what, [](const Version&) {});
        ADD_FAILURE() << "a version dated 'zzz' found";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::kDamaged) << failure.what();
      }
    }
    db.Weeks([](const Week&) {});
  }
  // Recording over the nonsense works on what it finds, and nothing crashes.
  for (size_t week = 1; week < kDates.size(); ++week) {
    try {
      Record(kDates[week], MadeWeek(week));
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), Failure::Kind::kDamaged) << failure.what();
    }
  }
  Sql("UPDATE node SET name = printf('%.*c', 2000000, 'x') WHERE address = '2:5020/5'");
  Database db(path_, Database::Access::kRead);
  try {
    db.Find("2:5020/5", [](const Version&) {});
    ADD_FAILURE() << "a value of 2 MB held";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), Failure::Kind::kDamaged) << failure.what();
  }
}

// The real lists of two consecutive weeks, and a third made from the second
// (a node gone Down, one removed, one added, a sysop changed), recorded in
// several orders: each week reads back as it was recorded, the database holds
// each node once plus what changed, and the order of recording leaves no trace.
TEST_F(HistoryTest, RealWeeksGrowTheDatabaseByWhatChanged) {
  std::vector<Node> week0 = NodesOfText(FileText(std::string(GRENLIX_DATA_DIR) + "/nodelist.362"));
  std::vector<Node> week1 = NodesOfText(FileText(std::string(GRENLIX_DATA_DIR) + "/nodelist.003"));
  ASSERT_GT(week0.size(), 30000u) << "the shared data's nodelist.362";
  std::vector<Node> week2 = week1;
  week2[5000].status = "Down";
  week2[6000].sysop = "A New Sysop";
  week2.erase(week2.begin() + 7000);
  week2.insert(week2.begin() + 8000, MadeNode("2:9999/1", "", "Somebody New"));
  const std::vector<std::vector<Node>> weeks = {week0, week1, week2};
  const std::vector<std::string> dates = {"1996-12-27", "1997-01-03", "1997-01-10"};

  // What changed from one week to the next, by address (a node that left and
  // came back counts again).
  size_t expected = 0;
  for (size_t w = 0; w < weeks.size(); ++w) {
    std::map<std::string, const Node*> earlier;
    if (w > 0) {
      for (const Node& node : weeks[w - 1]) earlier.emplace(node.address, &node);
    }
    std::set<std::string> seen;
    for (const Node& node : weeks[w]) {
      if (!seen.insert(node.address).second) continue;
      auto at = earlier.find(node.address);
      if (at == earlier.end() || *at->second != node) ++expected;
    }
  }

  std::multiset<std::string> first;
  for (const std::vector<size_t>& order :
       std::vector<std::vector<size_t>>{{0, 1, 2}, {2, 0, 1}, {1, 2, 0}}) {
    SCOPED_TRACE(::testing::Message() << "order " << order[0] << order[1] << order[2]);
    fs::remove(path_);
    for (size_t w : order) Record(dates[w], weeks[w]);
    for (size_t w = 0; w < weeks.size(); ++w) {
      std::vector<Node> read = NodesOn(dates[w]);
      std::vector<Node> unique;
      std::set<std::string> seen;
      for (const Node& node : weeks[w]) {
        if (seen.insert(node.address).second) unique.push_back(node);
      }
      EXPECT_TRUE(read == unique) << dates[w] << ": " << read.size() << " of " << unique.size();
    }
    std::multiset<std::string> versions = Versions();
    EXPECT_EQ(versions.size(), expected);
    if (first.empty()) first = versions;
    EXPECT_EQ(versions, first);
    Database db(path_, Database::Access::kRead);
    std::vector<Version> down;
    db.Find(week2[5000].address, [&](const Version& version) { down.push_back(version); });
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.back().from, "1997-01-10");
    EXPECT_EQ(down.back().to, "");
    EXPECT_EQ(down.back().node.status, "Down");
  }
}

// Children recording at once, each as a separate program would.
void RecordInChild(const std::string& path, const std::string& date,
                   const std::vector<Node>& nodes) {
  try {
    Database db(path, Database::Access::kRecord);
    Week week;
    week.date = date;
    db.Record(week, SourceOf(nodes));
    _exit(0);
  } catch (const Failure& failure) {
    fprintf(stderr, "%s\n", failure.what());
    _exit(1);
  }
}

std::vector<Node> RealWeek(size_t variant) {
  static const std::vector<Node> base =
      NodesOfText(FileText(std::string(GRENLIX_DATA_DIR) + "/nodelist.362"));
  std::vector<Node> nodes = base;
  for (size_t i = variant; i < nodes.size(); i += 997)
    nodes[i].flags += ",V" + std::to_string(variant);
  return nodes;
}

// Recorders that both found the file missing: the database is made whole by
// the first to finish its week, and the other's week goes into that file.
TEST_F(HistoryTest, ADatabaseMadeMeanwhileTakesTheOtherWeek) {
  struct Case {
    size_t week;  // the late recorder's, after week 1 made the file
    Recorded recorded;
    std::vector<std::string> dates;
  };
  for (const Case& c : {Case{0, Recorded::kAdded, {kDates[0], kDates[1]}},
                        Case{1, Recorded::kUnchanged, {kDates[1]}}}) {
    SCOPED_TRACE(c.week);
    fs::remove(path_);
    Database late(path_, Database::Access::kRecord);
    EXPECT_FALSE(fs::exists(path_));
    Record(kDates[1], MadeWeek(1));
    Week week;
    week.date = kDates[c.week];
    EXPECT_EQ(late.Record(week, SourceOf(MadeWeek(c.week))).recorded, c.recorded);
    EXPECT_EQ(Dates(), c.dates);
    for (size_t at : {c.week, size_t{1}}) EXPECT_EQ(NodesOn(kDates[at]), MadeWeek(at));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
  }
}

// What the system calls beneath the first record do: the file made without
// a name, or (where the system makes none) under a temporary name; each call
// that fails as a disk or a rival recorder would make it fail.
struct Placing {
  bool unnamed = true;      // the system makes files without a name
  bool file_sync = true;    // a file's sync succeeds
  bool folder_sync = true;  // a folder's sync succeeds
  bool name_free = true;    // the rename into place finds the name free
  int folder_syncs = 0;     // the folder syncs made
};
Placing* placing = nullptr;
host::SystemCalls real_calls;

int PlacingSync(int fd) {
  struct stat info;
  const bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  if (folder) ++placing->folder_syncs;
  if (!(folder ? placing->folder_sync : placing->file_sync)) {
    errno = EIO;
    return -1;
  }
  return real_calls.sync(fd);
}
int PlacingOpenUnnamed(int folder) {
  if (placing->unnamed) return real_calls.open_unnamed(folder);
  errno = EOPNOTSUPP;
  return -1;
}
int PlacingRename(int from_folder, const char* from, int to_folder, const char* to) {
  if (placing->name_free) return real_calls.rename_noreplace(from_folder, from, to_folder, to);
  errno = EEXIST;
  return -1;
}

// A new database takes its name whole and on the disk, its folder synced;
// a failure at any step leaves no file, temporary or not, and names why.
TEST_F(HistoryTest, ANewDatabaseIsPlacedWholeOrNotAtAll) {
  struct Case {
    const char* what;
    Placing calls;
    const char* reason;  // after the path; nullptr: recorded
  };
  const std::vector<Case> cases = {
      {"without a name", {}, nullptr},
      {"under a temporary name", {false}, nullptr},
      {"the file's sync fails", {true, false}, ": cannot be made (input/output error)"},
      {"the file's sync fails, a temporary name",
       {false, false},
       ": cannot be made (input/output error)"},
      {"the folder's sync fails", {true, true, false}, ": cannot be made (input/output error)"},
      {"the name taken each time by a file gone again",
       {false, true, true, false},
       ": cannot be made (its name was taken, and the file that took it was gone again, 4 "
       "times)"},
  };
  real_calls = host::SystemCallsForTests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path_);
    Placing calls = c.calls;
    placing = &calls;
    host::SystemCallsForTests().sync = PlacingSync;
    host::SystemCallsForTests().open_unnamed = PlacingOpenUnnamed;
    host::SystemCallsForTests().rename_noreplace = PlacingRename;
    try {
      Record(kDates[0], MadeWeek(0));
      EXPECT_EQ(c.reason, nullptr) << "recorded";
    } catch (const Failure& failure) {
      ASSERT_NE(c.reason, nullptr) << failure.what();
      EXPECT_EQ(failure.kind(), Failure::Kind::kSystem);
      EXPECT_EQ(failure.what(), path_ + c.reason);
    }
    host::SystemCallsForTests() = real_calls;
    placing = nullptr;
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder_))
      entries.push_back(entry.path().filename());
    if (c.reason == nullptr) {
      EXPECT_EQ(entries, std::vector<std::string>{"history.db"});
      EXPECT_EQ(calls.folder_syncs, 1);
      EXPECT_EQ(NodesOn(kDates[0]), MadeWeek(0));
    } else if (c.calls.folder_sync) {
      EXPECT_EQ(entries, std::vector<std::string>{});
    }
  }
}

TEST_F(HistoryTest, RecordersAtOnceAllSucceed) {
  ASSERT_GT(RealWeek(0).size(), 30000u) << "the shared data's nodelist.362";
  const std::vector<std::string> dates = {"1996-12-27", "1996-12-20", "1997-01-03", "1996-12-13",
                                          "1996-12-27"};
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (size_t i = 0; i < dates.size(); ++i) {
    std::vector<Node> nodes = RealWeek(i % 4);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) < 0) _exit(2);
      RecordInChild(path_, dates[i], nodes);
    }
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);  // all start at once
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(Dates(),
            (std::vector<std::string>{"1996-12-13", "1996-12-20", "1996-12-27", "1997-01-03"}));
  EXPECT_TRUE(NodesOn("1996-12-13") == RealWeek(3));
  EXPECT_TRUE(NodesOn("1997-01-03") == RealWeek(2));
}

// A recorder killed at random moments: afterwards the database holds the
// weeks before it, or those and the whole week, and takes the next record.
TEST_F(HistoryTest, AKilledRecorderLeavesTheDatabaseWhole) {
  ASSERT_GT(RealWeek(0).size(), 30000u) << "the shared data's nodelist.362";
  Record("1996-12-06", RealWeek(0));
  auto started = std::chrono::steady_clock::now();
  Record("1996-12-27", RealWeek(1));
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  std::mt19937 random(std::random_device{}());
  const std::vector<std::string> dates = {"1996-12-13", "1997-01-03", "1996-12-20",
                                          "1996-11-29", "1997-01-10", "1997-01-17"};
  std::vector<std::string> recorded = {"1996-12-06", "1996-12-27"};
  std::vector<std::vector<Node>> weeks;
  for (size_t i = 0; i < dates.size(); ++i) weeks.push_back(RealWeek(i + 2));
  size_t killed = 0;
  for (size_t i = 0; i < dates.size(); ++i) {
    SCOPED_TRACE(dates[i]);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) RecordInChild(path_, dates[i], weeks[i]);
    usleep(
        static_cast<useconds_t>(std::uniform_int_distribution<int64_t>(0, took * 3 / 2)(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) ++killed;

    std::vector<std::string> now = Dates();
    if (std::find(now.begin(), now.end(), dates[i]) != now.end()) {
      recorded.push_back(dates[i]);
      EXPECT_TRUE(NodesOn(dates[i]) == weeks[i]);
    }
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(now, recorded);
    EXPECT_TRUE(NodesOn("1996-12-27") == RealWeek(1));
    // The week recorded again, whole this time.
    Record(dates[i], weeks[i]);
    if (std::find(recorded.begin(), recorded.end(), dates[i]) == recorded.end()) {
      recorded.push_back(dates[i]);
      std::sort(recorded.begin(), recorded.end());
    }
    EXPECT_TRUE(NodesOn(dates[i]) == weeks[i]);
  }
  EXPECT_EQ(Dates(), recorded);
  std::cout << killed << " of " << dates.size() << " recorders killed before they ended\n";
}

}  // namespace
}  // namespace history
