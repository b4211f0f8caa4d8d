// The network's history: each week's list recorded in one SQLite file, every
// node kept as versions valid from one recorded week to another, so that a
// year of weekly lists grows the file by what changed.
//
// The file is an SQLite database in rollback-journal mode (the journal is a
// file beside it only while a record is under way, and the next opener rolls
// back what a killed recorder left), told by its application id and schema
// version, refused when it is anything else. A file that is missing is made
// in memory and takes its name whole once its first week is recorded, never
// over a file made meanwhile, whose record then takes the week: a first
// record killed leaves no file. A week is recorded in one
// transaction, taken with BEGIN IMMEDIATE after a busy wait, so recorders at
// once wait for each other and all succeed. What a database holds is
// untrusted: every query streams its rows one by one, a value longer than
// kMaxValueBytes is refused by SQLite itself, and a record holds at most the
// week being recorded and its two neighbours.
//
// The schema (tables week, node and place) is laid out for sqlite3 users in the
// manual page's section on the history database.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace history {

// The file's application id ("GRNH") and the schema version this program
// writes. Version 1 (without node.line) is read as it is, and brought to
// version 2 by the first record into it.
constexpr int32_t kApplicationId = 0x47524e48;
constexpr int kSchemaVersion = 2;
// A text longer than this in the database is refused as damage; a node of a
// week to record with a field longer than kMaxFieldBytes is refused.
constexpr int kMaxValueBytes = 1 << 20;
constexpr size_t kMaxFieldBytes = 64 * 1024;
// At most this many nodes in one week: over three times the whole network's
// node lines at their most (about 40,000), and what a record or a week read
// back then holds stays within a few hundred MB.
constexpr size_t kMaxNodes = size_t{1} << 17;
// Whether `count` nodes, each at an address of its own, are more than a week
// holds: the one check of the limit, for a record and for a list to record;
// and the words that tell it.
inline bool MoreThanAWeekHolds(size_t count) { return count > kMaxNodes; }
std::string MoreThanAWeekHoldsText();

// One node line, its fields as the list writes them (underscores read as
// blanks, as the list's reader gives them).
struct Node {
  std::string address;  // Z:N/F
  std::string status;   // Zone, Region, Host, Hub, Pvt, Hold, Down, or ""
  int64_t zone = 0;
  int64_t region = 0;
  int64_t net = 0;
  std::string name;
  std::string location;
  std::string sysop;
  std::string phone;
  std::string speed;
  std::string flags;  // as written: "CM,XA,IBN:host"
  // The line as listed, where its fields do not give it back
  // (history/list_line.h: blanks around a name, a keyword in other letters);
  // empty where they do, as for nearly every line.
  std::string line;
};
bool operator==(const Node& a, const Node& b);
inline bool operator!=(const Node& a, const Node& b) { return !(a == b); }

// What a recorded list states of itself.
struct Week {
  std::string date;  // YYYY-MM-DD, the key of the week
  int day = 0;       // the day number
  std::string network;
  std::string file;  // the file name, without folders
  int64_t crc = -1;  // the CRC stated; -1 when none was
};

// A node as it stood from one recorded week to another.
struct Version {
  Node node;
  std::string from;  // the first week it was listed so
  std::string to;    // the last; empty when that is the newest week
};

class Failure : public std::runtime_error {
 public:
  enum class Kind {
    kMissing,      // no such file to read
    kNotHistory,   // a file, or an SQLite database, of something else
    kDamaged,      // a history database that does not hold together
    kNewerSchema,  // a history database of a schema version not known
    kConflict,     // the week is recorded already, with other nodes
    kBadWeek,      // what was given to record is not a week
    kBusy,         // other recorders held the file past the wait
    kSystem,       // the file cannot be read or written
  };
  Failure(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

enum class Recorded { kAdded, kUnchanged };

struct RecordOutcome {
  Recorded recorded = Recorded::kAdded;
  size_t nodes = 0;       // the week's nodes
  size_t duplicates = 0;  // nodes left out: their address came earlier in the week
};

// Fills the next node and answers true; false at the end of the week.
using NodeSource = std::function<bool(Node*)>;
using NodeSink = std::function<void(const Node&)>;
using VersionSink = std::function<void(const Version&)>;
using WeekSink = std::function<void(const Week&)>;

class Database {
 public:
  enum class Access {
    kRead,    // the file must be a history database; nothing is written
    kRecord,  // made when missing (or empty)
  };
  // Opens and judges the file; throws Failure, having written nothing, when
  // it is not a history database of this schema.
  Database(const std::string& path, Access access);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Records the week whose nodes `source` gives, in one transaction. A date
  // recorded already with the same nodes in the same order changes nothing
  // (kUnchanged); with other nodes it is refused (kConflict).
  RecordOutcome Record(const Week& week, const NodeSource& source);

  // The recorded weeks, oldest first.
  void Weeks(const WeekSink& sink);
  std::optional<Week> NewestWeek();
  // The newest recorded week dated on or before `date`: the list in force then.
  std::optional<Week> WeekFor(const std::string& date);
  // The nodes of the week recorded on `date`, in the list's order.
  void Nodes(const std::string& date, const NodeSink& sink);
  // Every version of each node whose address is `what` (when `what` is an
  // address), or whose name or sysop held `what` in any version, in any case
  // (ASCII and Latin-1 letters; underscores read as blanks); grouped by node,
  // oldest first. Answers the number of versions given.
  size_t Find(const std::string& what, const VersionSink& sink);

 private:
  // Opens the file (in memory, where it is to be made) and judges it.
  void Open();
  void Judge(bool writing);
  // The week recorded in one transaction.
  Recorded RecordNodes(const Week& week, const std::vector<Node>& nodes);
  // The database made in memory put in place as the file; false where
  // another recorder made the file first. The database is the file after.
  bool PutInPlace();
  void Exec(const char* sql);
  // The node table's columns as a query of this database reads them.
  const char* NodeColumns() const;

  sqlite3* db_ = nullptr;
  std::string path_;
  std::string file_;             // the name SQLite opens: the path, or through the folder held
  int folder_ = -1;              // the folder held for a record (host::HoldFolderOf)
  const char* files_ = nullptr;  // the SQLite files that open `file_` as it is named
  Access access_;
  int version_ = kSchemaVersion;  // the schema version of the file, once judged
  bool new_file_ = false;         // the file is missing: made in memory until its first week
};

// Whether `text` is written as a date, YYYY-MM-DD: digits and dashes.
bool HasDateForm(std::string_view text);
// Whether `date` is a calendar date written YYYY-MM-DD.
bool IsDate(const std::string& date);
// Whether `what` is written as an address Z:N/F (digits only).
bool IsAddress(const std::string& what);

}  // namespace history
