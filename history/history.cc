// A week is recorded against its neighbours only: the recorded week before it
// (P) and the one after it (N), whichever exist. Each node of the week either
// continues a version that P or N holds (the same fields), which is stretched
// to the week or, when both hold it, joined into one; or it starts a version
// of its own. A version that ran from P to N across the new week is cut in two
// when the week does not list it so. Versions therefore always cover
// consecutive recorded weeks, and two versions of a node that meet always
// differ: one history has one record, whatever order its weeks arrive in.
//
// The list's order is kept the same way, apart from the fields: table place
// holds, for each node, the address of the line before it, versioned as the
// fields are. A node added or removed changes its follower's place only, and
// a node's history is not cut by what happens around it.
#include "history/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/host_files.h"

namespace history {
namespace {

constexpr int kBusyWaitMs = 120 * 1000;
// How often a new database is put in place before a record gives up: each
// time another recorder's file took the name first and was gone again.
constexpr int kPlacingAttempts = 4;
// What a query of a week holds at most, in bytes of text.
constexpr size_t kMaxWeekBytes = size_t{256} << 20;

const char* const kSchema[] = {
    "CREATE TABLE week (\n"
    "  date TEXT PRIMARY KEY NOT NULL,\n"
    "  day INTEGER NOT NULL,\n"
    "  network TEXT NOT NULL,\n"
    "  file TEXT NOT NULL,\n"
    "  crc INTEGER\n"
    ") STRICT, WITHOUT ROWID",
    "CREATE TABLE node (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  address TEXT NOT NULL,\n"
    "  first_date TEXT NOT NULL,\n"
    "  last_date TEXT NOT NULL,\n"
    "  status TEXT NOT NULL,\n"
    "  zone INTEGER NOT NULL,\n"
    "  region INTEGER NOT NULL,\n"
    "  net INTEGER NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  location TEXT NOT NULL,\n"
    "  sysop TEXT NOT NULL,\n"
    "  phone TEXT NOT NULL,\n"
    "  speed TEXT NOT NULL,\n"
    "  flags TEXT NOT NULL\n"
    ") STRICT",
    "CREATE INDEX node_by_address ON node (address, first_date)",
    "CREATE INDEX node_by_last_date ON node (last_date)",
    "CREATE TABLE place (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  address TEXT NOT NULL,\n"
    "  first_date TEXT NOT NULL,\n"
    "  last_date TEXT NOT NULL,\n"
    "  previous TEXT NOT NULL\n"
    ") STRICT",
    "CREATE INDEX place_by_last_date ON place (last_date)",
};

// What brings a database of schema version v to v + 1: kUpgrades[v - 1]. A
// new database is made as version 1 and brought up by each, so that a
// database made new and one brought up hold the very same schema.
const char* const kUpgrades[] = {
    // 2: the line as listed, where its fields do not give it back (NULL).
    "ALTER TABLE node ADD COLUMN line TEXT",
};
static_assert(sizeof kUpgrades / sizeof kUpgrades[0] == kSchemaVersion - 1,
              "an upgrade to every schema version after the first");

const char kNodeColumns[] =
    "address, status, zone, region, net, name, location, sysop, phone, speed, flags, line";
// The same of a database of schema version 1, which has no line.
const char kNodeColumnsOfVersion1[] =
    "address, status, zone, region, net, name, location, sysop, phone, speed, flags, NULL";
constexpr int kNodeColumnCount = 12;

Failure::Kind KindOf(int code) {
  switch (code & 0xff) {
    case SQLITE_NOTADB: return Failure::Kind::kNotHistory;
    case SQLITE_CORRUPT:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT: return Failure::Kind::kDamaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Failure::Kind::kBusy;
    default: return Failure::Kind::kSystem;
  }
}

[[noreturn]] void Fail(sqlite3* db, int code, const std::string& path) {
  std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  switch (KindOf(code)) {
    case Failure::Kind::kNotHistory:
      throw Failure(Failure::Kind::kNotHistory, path + ": not a history database (" + reason + ")");
    case Failure::Kind::kDamaged:
      throw Failure(Failure::Kind::kDamaged,
                    path + ": a damaged history database (" + reason + ")");
    case Failure::Kind::kBusy:
      throw Failure(Failure::Kind::kBusy,
                    path + ": still in use by another recorder (" + reason + ")");
    default: throw Failure(Failure::Kind::kSystem, path + ": " + reason);
  }
}

// One prepared statement, reset for each use.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& path, const char* sql) : db_(db), path_(path) {
    int code = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    if (code != SQLITE_OK) Fail(db, code, path);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int index, int64_t number) {
    Check(sqlite3_bind_int64(statement_, index, number));
    return *this;
  }
  Statement& BindNull(int index) {
    Check(sqlite3_bind_null(statement_, index));
    return *this;
  }
  // True while there is a row.
  bool Step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    sqlite3_reset(statement_);
    if (code != SQLITE_DONE) Fail(db_, code, path_);
    sqlite3_clear_bindings(statement_);
    return false;
  }
  void Run() {
    while (Step()) {
    }
  }
  // Text as stored; "" for NULL, a number as its digits.
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
  }
  int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

 private:
  void Check(int code) {
    if (code != SQLITE_OK) Fail(db_, code, path_);
  }

  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* statement_ = nullptr;
};

// The node's fields from column `first` on, in kNodeColumns' order.
Node NodeAt(const Statement& row, int first) {
  Node node;
  node.address = row.Text(first);
  node.status = row.Text(first + 1);
  node.zone = row.Number(first + 2);
  node.region = row.Number(first + 3);
  node.net = row.Number(first + 4);
  node.name = row.Text(first + 5);
  node.location = row.Text(first + 6);
  node.sysop = row.Text(first + 7);
  node.phone = row.Text(first + 8);
  node.speed = row.Text(first + 9);
  node.flags = row.Text(first + 10);
  node.line = row.Text(first + 11);
  return node;
}

// Binds the node's fields from parameter `first` on, in kNodeColumns' order.
void BindNode(Statement& statement, int first, const Node& node) {
  statement.Bind(first, node.address)
      .Bind(first + 1, node.status)
      .Bind(first + 2, node.zone)
      .Bind(first + 3, node.region)
      .Bind(first + 4, node.net)
      .Bind(first + 5, node.name)
      .Bind(first + 6, node.location)
      .Bind(first + 7, node.sysop)
      .Bind(first + 8, node.phone)
      .Bind(first + 9, node.speed)
      .Bind(first + 10, node.flags);
  if (node.line.empty()) {
    statement.BindNull(first + 11);
  } else {
    statement.Bind(first + 11, node.line);
  }
}

Week WeekAt(const Statement& row) {
  Week week;
  week.date = row.Text(0);
  week.day = static_cast<int>(row.Number(1));
  week.network = row.Text(2);
  week.file = row.Text(3);
  week.crc = row.IsNull(4) ? -1 : row.Number(4);
  return week;
}

const char kWeekColumns[] = "date, day, network, file, crc";

// The schema of a version as SQLite keeps it: the statements that make it,
// run on an empty database in memory.
std::string SchemaOfVersion(int version) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
  for (const char* sql : kSchema) sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  for (int i = 1; i < version; ++i) sqlite3_exec(db, kUpgrades[i - 1], nullptr, nullptr, nullptr);
  std::string text;
  sqlite3_stmt* row = nullptr;
  sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name", -1,
                     &row, nullptr);
  while (sqlite3_step(row) == SQLITE_ROW) {
    for (int column = 0; column < 4; ++column) {
      const unsigned char* value = sqlite3_column_text(row, column);
      text += value != nullptr ? reinterpret_cast<const char*>(value) : "";
      text += '\x1f';
    }
    text += '\x1e';
  }
  sqlite3_finalize(row);
  sqlite3_close(db);
  return text;
}

const std::string& ExpectedSchema(int version) {
  static const std::vector<std::string> schemas = [] {
    std::vector<std::string> all;
    for (int version = 1; version <= kSchemaVersion; ++version)
      all.push_back(SchemaOfVersion(version));
    return all;
  }();
  return schemas[static_cast<size_t>(version - 1)];
}

// Folds ASCII and Latin-1 capitals (as UTF-8) to small letters.
std::string Folded(const char* text, size_t size) {
  std::string folded(text, size);
  for (size_t i = 0; i < folded.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(folded[i]);
    if (c >= 'A' && c <= 'Z') {
      folded[i] = static_cast<char>(c + 32);
    } else if (c == 0xc3 && i + 1 < folded.size()) {
      unsigned char next = static_cast<unsigned char>(folded[i + 1]);
      if (next >= 0x80 && next <= 0x9e && next != 0x97)
        folded[i + 1] = static_cast<char>(next + 32);
      ++i;
    }
  }
  return folded;
}

// holds(text, folded_what): whether `text` holds `folded_what` in any case,
// underscores read as blanks.
void HoldsFunction(sqlite3_context* context, int, sqlite3_value** values) {
  const unsigned char* text = sqlite3_value_text(values[0]);
  const unsigned char* what = sqlite3_value_text(values[1]);
  if (text == nullptr || what == nullptr) {
    sqlite3_result_int(context, 0);
    return;
  }
  std::string haystack = Folded(reinterpret_cast<const char*>(text),
                                static_cast<size_t>(sqlite3_value_bytes(values[0])));
  std::replace(haystack.begin(), haystack.end(), '_', ' ');
  std::string needle(reinterpret_cast<const char*>(what),
                     static_cast<size_t>(sqlite3_value_bytes(values[1])));
  sqlite3_result_int(context, haystack.find(needle) != std::string::npos ? 1 : 0);
}

// A transaction rolled back unless committed.
class Transaction {
 public:
  Transaction(sqlite3* db, const std::string& path, bool writing) : db_(db), path_(path) {
    int code = sqlite3_exec(db, writing ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) Fail(db, code, path);
  }
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    int code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) Fail(db_, code, path_);
    open_ = false;
  }

 private:
  sqlite3* db_;
  const std::string& path_;
  bool open_ = true;
};

int64_t CountOf(sqlite3* db, const std::string& path, const char* sql) {
  Statement statement(db, path, sql);
  return statement.Step() ? statement.Number(0) : 0;
}

// SQLite makes a full path of each name it opens, every link on the way
// looked up by its text: a folder's handle (/proc/self/fd/N) would become a
// path again, walked anew. An absolute name is kept as it is given, and the
// system's own files (SQLite's "unix") do the rest, the journal beside the
// database by the same name.
sqlite3_vfs* system_files = nullptr;

int KeptPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (name[0] != '/') return system_files->xFullPathname(system_files, name, size, out);
  const size_t length = std::strlen(name);
  if (length + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

const char* NamesKept() {
  static sqlite3_vfs kept = [] {
    system_files = sqlite3_vfs_find(nullptr);
    sqlite3_vfs copy = *system_files;
    copy.pNext = nullptr;
    copy.zName = "grenlix-names-kept";
    copy.xFullPathname = KeptPathname;
    return copy;
  }();
  static const bool registered = sqlite3_vfs_register(&kept, 0) == SQLITE_OK;
  return registered ? kept.zName : nullptr;
}

// An errno in the C library's words, the first letter small.
std::string SystemReason(int error) {
  std::string reason = std::strerror(error);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return reason;
}

bool SameFields(const Node& a, const Node& b) {
  return a.address == b.address && a.status == b.status && a.zone == b.zone &&
         a.region == b.region && a.net == b.net && a.name == b.name && a.location == b.location &&
         a.sysop == b.sysop && a.phone == b.phone && a.speed == b.speed && a.flags == b.flags;
}

// Whether a node of a week recorded already is the node given for it again:
// the same fields, and the same line where the record kept one. A row that
// kept no line passes with its fields alone, whatever line is given, in
// every row: a week recorded before schema version 2 kept no line, and once
// the database is brought up its rows cannot be told from those whose fields
// gave the line back, since both hold NULL. So a week recorded again whose
// line differs from its fields' only where they cannot tell (blanks about a
// name, a keyword in other letters) is taken for the same, and the line
// given is not kept.
bool SameAsRecorded(const Node& recorded, const Node& given) {
  return SameFields(recorded, given) && (recorded.line.empty() || recorded.line == given.line);
}

}  // namespace

bool operator==(const Node& a, const Node& b) { return SameFields(a, b) && a.line == b.line; }

std::string MoreThanAWeekHoldsText() {
  return "more than " + std::to_string(kMaxNodes) + " nodes, more than a week of the history holds";
}

bool HasDateForm(std::string_view text) {
  if (text.size() != 10) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7 ? text[i] != '-' : text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool IsDate(const std::string& date) {
  if (!HasDateForm(date)) return false;
  int year = std::stoi(date.substr(0, 4));
  int month = std::stoi(date.substr(5, 2));
  int day = std::stoi(date.substr(8, 2));
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

bool IsAddress(const std::string& what) {
  size_t colon = what.find(':');
  size_t slash = what.find('/');
  if (colon == std::string::npos || slash == std::string::npos || colon == 0 ||
      slash <= colon + 1 || slash + 1 == what.size() || what.size() > 32) {
    return false;
  }
  for (size_t i = 0; i < what.size(); ++i) {
    if (i != colon && i != slash && (what[i] < '0' || what[i] > '9')) return false;
  }
  return true;
}

// A database to record into is reached as every file written through a name
// (host/host_files.h): another user's link in a shared folder is not
// followed, and SQLite opens the entry in the folder that walk holds, through
// the folder's handle, never following a link there (SQLITE_OPEN_NOFOLLOW).
Database::Database(const std::string& path, Access access)
    : path_(path), file_(path), access_(access) {
  if (access == Access::kRecord) {
    char held[PATH_MAX];
    const host::Fault fault = host::HoldFolderOf(path.c_str(), held, sizeof held, &folder_);
    if (fault == host::Fault::kAccessDenied && host::RefusedLink()[0] != '\0') {
      throw Failure(Failure::Kind::kSystem,
                    path + ": the link " + host::RefusedLink() +
                        " is another user's, in a folder that anyone may write to: not followed");
    }
    if (fault != host::Fault::kNone) {
      throw Failure(Failure::Kind::kSystem,
                    path + ": cannot be opened (" + SystemReason(host::ErrorNumberOf(fault)) + ")");
    }
    file_ = held;
    files_ = NamesKept();
  }
  try {
    Open();
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    host::ReleaseFolder(folder_);
    throw;
  }
}

void Database::Open() {
  std::error_code error;
  bool exists = std::filesystem::exists(file_, error);
  if (access_ == Access::kRead && !exists) {
    throw Failure(Failure::Kind::kMissing, path_ + ": no such history database");
  }
  if (exists && std::filesystem::is_directory(file_, error)) {
    throw Failure(Failure::Kind::kNotHistory, path_ + ": a folder, not a history database");
  }
  // A database to make is made in memory, and takes its name whole once its
  // first week is recorded (PutInPlace).
  new_file_ = access_ == Access::kRecord && !exists;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (access_ == Access::kRecord) flags |= SQLITE_OPEN_CREATE;
  if (access_ == Access::kRecord && !new_file_) flags |= SQLITE_OPEN_NOFOLLOW;
  int code = new_file_ ? sqlite3_open_v2(":memory:", &db_, flags, nullptr)
                       : sqlite3_open_v2(file_.c_str(), &db_, flags, files_);
  if (code != SQLITE_OK) {
    std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    throw Failure(Failure::Kind::kSystem, path_ + ": " + reason);
  }
  sqlite3_busy_timeout(db_, kBusyWaitMs);
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  // A week's pages stay in memory until the commit, not spilled to the file
  // (and the journal synced) half-way.
  sqlite3_exec(db_, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
  // Nothing of a database from elsewhere runs as code here: no schema-defined
  // functions, no writes to the schema itself.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_create_function(db_, "grenlix_holds", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                          HoldsFunction, nullptr, nullptr);
  Judge(false);
}

Database::~Database() {
  sqlite3_close(db_);
  host::ReleaseFolder(folder_);
}

// The database made in memory written out as a file that takes its name in
// the folder held only once it is whole and on the disk, and only while that
// name is still free (host::PlaceNewFile): a kill at any moment leaves no
// file, or the whole one.
bool Database::PutInPlace() {
  sqlite3_int64 size = 0;
  unsigned char* image = sqlite3_serialize(db_, "main", &size, 0);
  if (image == nullptr) Fail(db_, SQLITE_NOMEM, path_);
  const std::string name = file_.substr(file_.rfind('/') + 1);
  const host::Fault fault =
      host::PlaceNewFile(folder_, name.c_str(), image, static_cast<size_t>(size));
  sqlite3_free(image);
  if (fault != host::Fault::kNone && fault != host::Fault::kFileExists) {
    throw Failure(Failure::Kind::kSystem,
                  path_ + ": cannot be made (" + SystemReason(host::ErrorNumberOf(fault)) + ")");
  }
  // From now on the database is the file: made here, or by another recorder
  // that made it first.
  sqlite3_close(db_);
  db_ = nullptr;
  Open();
  return fault == host::Fault::kNone;
}

void Database::Exec(const char* sql) {
  int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) Fail(db_, code, path_);
}

// Whether the file is a history database of a schema version known; an empty
// one is made so when writing, and one of an older version brought up to this
// one. The header's fields first (a database of another program, or of a
// newer schema), then whether its pages are all there, then the schema
// itself; before writing, SQLite's quick check of every page.
void Database::Judge(bool writing) {
  std::optional<Transaction> transaction;
  if (!writing) transaction.emplace(db_, path_, false);
  int64_t application = CountOf(db_, path_, "PRAGMA application_id");
  int64_t version = CountOf(db_, path_, "PRAGMA user_version");
  int64_t objects = CountOf(db_, path_, "SELECT count(*) FROM sqlite_schema");
  if (application == 0 && version == 0 && objects == 0) {
    // An empty file, or a database made but never written: nothing recorded
    // yet, and the schema made by the first record.
    if (!writing) {
      if (access_ == Access::kRead) {
        throw Failure(Failure::Kind::kNotHistory, path_ + ": an empty file, no history recorded");
      }
      transaction->Commit();
      return;
    }
    for (const char* sql : kSchema) Exec(sql);
    for (const char* sql : kUpgrades) Exec(sql);
    Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    version_ = kSchemaVersion;
    return;
  }
  if (application != kApplicationId) {
    throw Failure(Failure::Kind::kNotHistory,
                  path_ + ": an SQLite database of another program, not a history database");
  }
  if (version > kSchemaVersion) {
    throw Failure(Failure::Kind::kNewerSchema,
                  path_ + ": a history database of schema version " + std::to_string(version) +
                      ", newer than this program knows (" + std::to_string(kSchemaVersion) +
                      "); left as it is");
  }
  if (version < 1) {
    throw Failure(Failure::Kind::kDamaged, path_ + ": a damaged history database (schema version " +
                                               std::to_string(version) + ")");
  }
  int64_t pages = CountOf(db_, path_, "PRAGMA page_count");
  int64_t page_size = CountOf(db_, path_, "PRAGMA page_size");
  std::error_code error;
  auto size = std::filesystem::file_size(file_, error);
  if (!error && static_cast<uintmax_t>(pages * page_size) > size) {
    throw Failure(Failure::Kind::kDamaged,
                  path_ + ": a damaged history database (truncated: " + std::to_string(size) +
                      " bytes of " + std::to_string(pages * page_size) + ")");
  }
  std::string schema;
  {
    Statement row(db_, path_, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name");
    while (row.Step()) {
      for (int column = 0; column < 4; ++column) schema += row.Text(column) + '\x1f';
      schema += '\x1e';
    }
  }
  if (schema != ExpectedSchema(static_cast<int>(version))) {
    throw Failure(Failure::Kind::kDamaged,
                  path_ + ": a damaged history database (its tables are not those of schema " +
                      std::to_string(version) + ")");
  }
  version_ = static_cast<int>(version);
  if (writing) {
    Statement check(db_, path_, "PRAGMA quick_check(1)");
    if (check.Step() && check.Text(0) != "ok") {
      throw Failure(Failure::Kind::kDamaged,
                    path_ + ": a damaged history database (" + check.Text(0) + ")");
    }
    while (check.Step()) {
    }
    // Brought up within the record's own transaction: a record that fails,
    // changes nothing or is killed leaves the database of the version it
    // was, and version_ says so until the record commits (RecordNodes).
    if (version_ < kSchemaVersion) {
      for (int from = version_; from < kSchemaVersion; ++from) Exec(kUpgrades[from - 1]);
      Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    }
  }
  if (transaction) transaction->Commit();
}

const char* Database::NodeColumns() const {
  return version_ >= 2 ? kNodeColumns : kNodeColumnsOfVersion1;
}

namespace {

// A node's place in a week's list: the address of the line before it ("" for
// the first).
struct Place {
  std::string address;
  std::string previous;
};
bool operator==(const Place& a, const Place& b) {
  return a.address == b.address && a.previous == b.previous;
}

const char kPlaceColumns[] = "address, previous";

void ReadValue(const Statement& row, int first, Node* node) { *node = NodeAt(row, first); }
void ReadValue(const Statement& row, int first, Place* place) {
  place->address = row.Text(first);
  place->previous = row.Text(first + 1);
}
void BindValue(Statement& statement, int first, const Node& node) {
  BindNode(statement, first, node);
}
void BindValue(Statement& statement, int first, const Place& place) {
  statement.Bind(first, place.address).Bind(first + 1, place.previous);
}
size_t BytesOf(const Node& node) {
  return node.address.size() + node.status.size() + node.name.size() + node.location.size() +
         node.sysop.size() + node.phone.size() + node.speed.size() + node.flags.size() +
         node.line.size() + 64;
}
size_t BytesOf(const Place& place) { return place.address.size() + place.previous.size() + 32; }

// A version as a record reads it from a neighbouring week.
template <typename Value>
struct Stored {
  int64_t id = 0;
  std::string first;
  std::string last;
  Value value;
};

template <typename Value>
using Neighbour = std::unordered_map<std::string, Stored<Value>>;

[[noreturn]] void TooLarge(const std::string& path, const std::string& date) {
  throw Failure(Failure::Kind::kDamaged, path + ": a damaged history database (the week of " +
                                             date + " holds more than " +
                                             std::to_string(kMaxNodes) + " nodes or " +
                                             std::to_string(kMaxWeekBytes >> 20) + " MB)");
}

// The versions of `table` that cover `date`, by address (the first of each
// address, should a damaged database hold more).
template <typename Value>
Neighbour<Value> VersionsOn(sqlite3* db, const std::string& path, const char* table,
                            const char* columns, const std::string& date) {
  Neighbour<Value> versions;
  std::string sql = std::string("SELECT id, first_date, last_date, ") + columns + " FROM " + table +
                    " WHERE last_date >= ?1 AND first_date <= ?1";
  Statement row(db, path, sql.c_str());
  row.Bind(1, date);
  size_t bytes = 0;
  while (row.Step()) {
    Stored<Value> stored;
    stored.id = row.Number(0);
    stored.first = row.Text(1);
    stored.last = row.Text(2);
    ReadValue(row, 3, &stored.value);
    bytes += BytesOf(stored.value);
    if (versions.size() >= kMaxNodes || bytes > kMaxWeekBytes) TooLarge(path, date);
    std::string address = stored.value.address;
    versions.emplace(std::move(address), std::move(stored));
  }
  return versions;
}

// The week's values (one per address) made versions of `table`, against the
// weeks recorded before and after it.
template <typename Value>
void RecordVersions(sqlite3* db, const std::string& path, const char* table, const char* columns,
                    int count, const std::vector<Value>& week, const std::string& date,
                    const std::optional<std::string>& before,
                    const std::optional<std::string>& after) {
  Neighbour<Value> previous =
      before ? VersionsOn<Value>(db, path, table, columns, *before) : Neighbour<Value>();
  Neighbour<Value> next =
      after ? VersionsOn<Value>(db, path, table, columns, *after) : Neighbour<Value>();
  auto find = [](Neighbour<Value>& in, const std::string& address) -> Stored<Value>* {
    auto at = in.find(address);
    return at == in.end() ? nullptr : &at->second;
  };

  std::string insert_sql = std::string("INSERT INTO ") + table + " (first_date, last_date, " +
                           columns + ") VALUES (?1, ?2";
  for (int i = 0; i < count; ++i) insert_sql += ", ?" + std::to_string(i + 3);
  insert_sql += ")";
  Statement insert(db, path, insert_sql.c_str());
  Statement set_last(
      db, path, (std::string("UPDATE ") + table + " SET last_date = ?2 WHERE id = ?1").c_str());
  Statement set_first(
      db, path, (std::string("UPDATE ") + table + " SET first_date = ?2 WHERE id = ?1").c_str());
  Statement remove(db, path, (std::string("DELETE FROM ") + table + " WHERE id = ?1").c_str());
  auto add = [&](const std::string& first, const std::string& last, const Value& value) {
    insert.Bind(1, first).Bind(2, last);
    BindValue(insert, 3, value);
    insert.Run();
  };
  // A version that ran across the new week, cut before it and after it.
  auto split = [&](const Stored<Value>& across) {
    set_last.Bind(1, across.id).Bind(2, *before).Run();
    add(*after, across.last, across.value);
  };

  std::unordered_map<std::string, bool> listed;
  listed.reserve(week.size());
  for (const Value& value : week) {
    listed.emplace(value.address, true);
    Stored<Value>* p = find(previous, value.address);
    Stored<Value>* n = find(next, value.address);
    bool continues_p = p != nullptr && p->value == value;
    bool continues_n = n != nullptr && n->value == value;
    if (p != nullptr && n != nullptr && p->id == n->id) {
      if (continues_p) continue;  // it already runs across the week
      split(*p);
      add(date, date, value);
    } else if (continues_p && continues_n) {
      set_last.Bind(1, p->id).Bind(2, n->last).Run();
      remove.Bind(1, n->id).Run();
    } else if (continues_p) {
      set_last.Bind(1, p->id).Bind(2, date).Run();
    } else if (continues_n) {
      set_first.Bind(1, n->id).Bind(2, date).Run();
    } else {
      add(date, date, value);
    }
  }
  // The nodes that ran across the week and are not in it.
  for (const auto& [address, p] : previous) {
    const Stored<Value>* n = find(next, address);
    if (n != nullptr && n->id == p.id && listed.count(address) == 0) split(p);
  }
}

std::optional<std::string> DateNear(sqlite3* db, const std::string& path, const char* sql,
                                    const std::string& date) {
  Statement row(db, path, sql);
  row.Bind(1, date);
  if (!row.Step() || row.IsNull(0)) return std::nullopt;
  std::string found = row.Text(0);
  row.Step();
  return found;
}

}  // namespace

RecordOutcome Database::Record(const Week& week, const NodeSource& source) {
  if (!IsDate(week.date)) {
    throw Failure(Failure::Kind::kBadWeek, path_ + ": \"" + week.date + "\" is no date YYYY-MM-DD");
  }
  // The week read whole before the file is taken, so that other recorders
  // wait only for the writing.
  RecordOutcome outcome;
  std::vector<Node> nodes;
  std::unordered_map<std::string, size_t> index;
  nodes.reserve(40000);
  index.reserve(40000);
  Node node;
  while (source(&node)) {
    for (const std::string* field :
         {&node.address, &node.status, &node.name, &node.location, &node.sysop, &node.phone,
          &node.speed, &node.flags, &node.line}) {
      if (field->size() > kMaxFieldBytes) {
        throw Failure(Failure::Kind::kBadWeek, path_ + ": node " + node.address.substr(0, 40) +
                                                   " has a field longer than " +
                                                   std::to_string(kMaxFieldBytes) + " bytes");
      }
    }
    if (!index.emplace(node.address, nodes.size()).second) {
      ++outcome.duplicates;
      continue;
    }
    if (MoreThanAWeekHolds(nodes.size() + 1)) {
      throw Failure(Failure::Kind::kBadWeek,
                    path_ + ": the week of " + week.date + ": " + MoreThanAWeekHoldsText());
    }
    nodes.push_back(std::move(node));
    node = Node();
  }
  outcome.nodes = nodes.size();
  // A file that another recorder made first meanwhile: the week recorded
  // into it; should that file be gone again each time, the record gives up.
  for (int attempt = 0; attempt < kPlacingAttempts; ++attempt) {
    const bool new_file = new_file_;
    outcome.recorded = RecordNodes(week, nodes);
    if (!new_file || PutInPlace()) return outcome;
  }
  throw Failure(Failure::Kind::kSystem,
                path_ +
                    ": cannot be made (its name was taken, and the file that took it was "
                    "gone again, " +
                    std::to_string(kPlacingAttempts) + " times)");
}

Recorded Database::RecordNodes(const Week& week, const std::vector<Node>& nodes) {
  Transaction transaction(db_, path_, true);
  Judge(true);
  const std::string& date = week.date;

  {
    Statement recorded(db_, path_, "SELECT 1 FROM week WHERE date = ?1");
    recorded.Bind(1, date);
    if (recorded.Step()) {
      recorded.Step();
      size_t at = 0;
      bool same = true;
      Nodes(date, [&](const Node& stored) {
        same = same && at < nodes.size() && SameAsRecorded(stored, nodes[at]);
        ++at;
      });
      if (!same || at != nodes.size()) {
        throw Failure(Failure::Kind::kConflict,
                      path_ + ": the week of " + date + " is recorded already, with other nodes");
      }
      return Recorded::kUnchanged;
    }
  }

  std::optional<std::string> before =
      DateNear(db_, path_, "SELECT max(date) FROM week WHERE date < ?1", date);
  std::optional<std::string> after =
      DateNear(db_, path_, "SELECT min(date) FROM week WHERE date > ?1", date);
  RecordVersions(db_, path_, "node", kNodeColumns, kNodeColumnCount, nodes, date, before, after);
  std::vector<Place> places(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    places[i].address = nodes[i].address;
    if (i > 0) places[i].previous = nodes[i - 1].address;
  }
  RecordVersions(db_, path_, "place", kPlaceColumns, 2, places, date, before, after);

  Statement add_week(
      db_, path_, "INSERT INTO week (date, day, network, file, crc) VALUES (?1, ?2, ?3, ?4, ?5)");
  add_week.Bind(1, date).Bind(2, week.day).Bind(3, week.network).Bind(4, week.file);
  if (week.crc < 0) {
    add_week.BindNull(5);
  } else {
    add_week.Bind(5, week.crc);
  }
  add_week.Run();
  transaction.Commit();
  // Only now is the file of this version: a record that changed nothing, or
  // failed, rolled the upgrade back with the rest.
  version_ = kSchemaVersion;
  return Recorded::kAdded;
}

void Database::Weeks(const WeekSink& sink) {
  Transaction transaction(db_, path_, false);
  if (CountOf(db_, path_, "SELECT count(*) FROM sqlite_schema") == 0) return;
  std::string sql = std::string("SELECT ") + kWeekColumns + " FROM week ORDER BY date";
  Statement row(db_, path_, sql.c_str());
  while (row.Step()) sink(WeekAt(row));
  transaction.Commit();
}

std::optional<Week> Database::NewestWeek() { return WeekFor("9999-12-31"); }

std::optional<Week> Database::WeekFor(const std::string& date) {
  if (CountOf(db_, path_, "SELECT count(*) FROM sqlite_schema") == 0) return std::nullopt;
  std::string sql = std::string("SELECT ") + kWeekColumns +
                    " FROM week WHERE date <= ?1 ORDER BY date DESC LIMIT 1";
  Statement row(db_, path_, sql.c_str());
  row.Bind(1, date);
  if (!row.Step()) return std::nullopt;
  Week week = WeekAt(row);
  row.Step();
  return week;
}

void Database::Nodes(const std::string& date, const NodeSink& sink) {
  if (CountOf(db_, path_, "SELECT count(*) FROM sqlite_schema") == 0) return;
  // Both tables read in one transaction (a record's own, when it asks).
  std::optional<Transaction> transaction;
  if (sqlite3_get_autocommit(db_) != 0) transaction.emplace(db_, path_, false);
  Neighbour<Node> nodes = VersionsOn<Node>(db_, path_, "node", NodeColumns(), date);
  Neighbour<Place> places = VersionsOn<Place>(db_, path_, "place", kPlaceColumns, date);
  if (transaction) transaction->Commit();
  // Each node after the one its place names, from the first; what a damaged
  // database leaves out of that chain follows by address.
  std::unordered_multimap<std::string, std::string> followers;
  followers.reserve(places.size());
  for (const auto& [address, place] : places) followers.emplace(place.value.previous, address);
  std::string at;
  for (;;) {
    auto [first, last] = followers.equal_range(at);
    auto next = std::find_if(
        first, last, [&](const auto& follower) { return nodes.count(follower.second) != 0; });
    if (next == last) break;
    at = next->second;
    auto node = nodes.find(at);
    sink(node->second.value);
    nodes.erase(node);
  }
  std::vector<std::string> rest;
  for (const auto& [address, node] : nodes) rest.push_back(address);
  std::sort(rest.begin(), rest.end());
  for (const std::string& address : rest) sink(nodes[address].value);
}

size_t Database::Find(const std::string& what, const VersionSink& sink) {
  if (CountOf(db_, path_, "SELECT count(*) FROM sqlite_schema") == 0) return 0;
  Transaction transaction(db_, path_, false);
  std::optional<Week> newest = NewestWeek();
  std::string newest_date = newest ? newest->date : std::string();
  std::string columns = std::string("first_date, last_date, ") + NodeColumns();
  std::string sql;
  std::string needle;
  if (IsAddress(what)) {
    sql = "SELECT " + columns + " FROM node WHERE address = ?1 ORDER BY first_date";
    needle = what;
  } else {
    sql = "SELECT " + columns +
          " FROM node WHERE address IN (SELECT address FROM node"
          " WHERE grenlix_holds(name, ?1) OR grenlix_holds(sysop, ?1))"
          " ORDER BY zone, net, length(address), address, first_date";
    needle = Folded(what.data(), what.size());
    std::replace(needle.begin(), needle.end(), '_', ' ');
  }
  Statement row(db_, path_, sql.c_str());
  row.Bind(1, needle);
  size_t count = 0;
  while (row.Step()) {
    Version version;
    version.from = row.Text(0);
    version.to = row.Text(1);
    // A version whose dates are no dates is damage, refused as other damage
    // is: nothing shows text from the database as a date.
    if (!IsDate(version.from) || !IsDate(version.to) || version.to < version.from) {
      throw Failure(Failure::Kind::kDamaged,
                    path_ +
                        ": a damaged history database (a version of a node not dated "
                        "from one week to another, YYYY-MM-DD)");
    }
    if (version.to == newest_date) version.to.clear();
    version.node = NodeAt(row, 2);
    sink(version);
    ++count;
  }
  transaction.Commit();
  return count;
}

}  // namespace history
