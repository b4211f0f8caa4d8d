#include "list_input/history_list.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "history/history.h"
#include "history/list_line.h"
#include "host/host_files.h"
#include "list_input/list_header.h"

namespace list_input {
namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";  // and its zero byte: 16 bytes
constexpr size_t kApplicationIdAt = 68;
constexpr size_t kWritePiece = 64 * 1024;

const char* const kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

// ";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003", as
// list_header.h reads it back.
std::string FirstLineOf(const history::Week& week) {
  std::string line = ";A ";
  if (!week.network.empty()) {
    line += history::ListTextOf(week.network);
    line += ' ';
  }
  const CivilDate date{std::stoi(week.date.substr(0, 4)), std::stoi(week.date.substr(5, 2)),
                       std::stoi(week.date.substr(8, 2))};
  const int weekday = ((DaysFromCivil(date) % 7) + 11) % 7;  // 1970-01-01 was a Thursday
  char day[8];
  std::snprintf(day, sizeof day, "%03d", week.day > 0 && week.day <= 366 ? week.day : 0);
  line += "Nodelist for " + std::string(kWeekdays[weekday]) + ", " + kMonths[date.month - 1] + " " +
          std::to_string(date.day) + ", " + std::to_string(date.year) + " -- Day number " + day +
          "\r\n";
  return line;
}

// Collects lines and writes them in pieces; the first failure stays.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  void Add(const std::string& text) {
    held_ += text;
    if (held_.size() >= kWritePiece) Flush();
  }
  void Flush() {
    if (fault_ == host::Fault::kNone && !held_.empty()) {
      uint32_t written = 0;
      fault_ = host::Write(fd_, held_.data(), static_cast<uint32_t>(held_.size()), &written);
    }
    held_.clear();
  }
  host::Fault fault() const { return fault_; }

 private:
  int fd_;
  std::string held_;
  host::Fault fault_ = host::Fault::kNone;
};

ListStatus TemporaryFailure(host::Fault fault) {
  ListStatus error = FailureOf(ListFault::kReadFailed, fault);
  error.reason += std::string(" (the temporary folder ") + host::TemporaryFolder() + ")";
  return error;
}

// The database's refusal, its reason without the name it begins with.
ListStatus RefusalOf(const history::Failure& failure, const std::string& path) {
  std::string_view reason = failure.what();
  if (reason.substr(0, path.size() + 2) == path + ": ") reason.remove_prefix(path.size() + 2);
  ListFault fault = ListFault::kNotAList;
  if (failure.kind() == history::Failure::Kind::kBusy ||
      failure.kind() == history::Failure::Kind::kSystem ||
      failure.kind() == history::Failure::Kind::kMissing)
    fault = ListFault::kReadFailed;
  return {fault, 0, std::string(reason)};
}

}  // namespace

bool IsSqliteHeader(const uint8_t* bytes, size_t size) {
  return size >= sizeof kSqliteMagic && std::memcmp(bytes, kSqliteMagic, sizeof kSqliteMagic) == 0;
}

bool HasHistoryId(const uint8_t* bytes, size_t size) {
  if (!IsSqliteHeader(bytes, size) || size < kApplicationIdAt + 4) return false;
  const uint32_t id = (uint32_t{bytes[kApplicationIdAt]} << 24) |
                      (uint32_t{bytes[kApplicationIdAt + 1]} << 16) |
                      (uint32_t{bytes[kApplicationIdAt + 2]} << 8) | bytes[kApplicationIdAt + 3];
  return id == static_cast<uint32_t>(history::kApplicationId);
}

ListStatus WriteRecordedWeek(const std::string& path, const std::string& date, int* fd) {
  *fd = -1;
  history::Week week;
  int made = -1;
  host::Fault fault = host::Fault::kNone;
  try {
    history::Database database(path, history::Database::Access::kRead);
    std::optional<history::Week> found =
        date.empty() ? database.NewestWeek() : database.WeekFor(date);
    if (!found) {
      if (date.empty())
        return {ListFault::kNotAList, 0, "a history database with no week recorded"};
      std::string oldest;
      database.Weeks([&oldest](const history::Week& recorded) {
        if (oldest.empty()) oldest = recorded.date.substr(0, 40);
      });
      return {ListFault::kNoListBefore, 0,
              "no week recorded on or before " + date +
                  (oldest.empty() ? std::string() : ": the first is of " + oldest)};
    }
    week = *found;
    if (!history::IsDate(week.date))
      return {ListFault::kNotAList, 0,
              "a damaged history database (a week dated \"" + week.date.substr(0, 40) + "\")"};
    fault = host::CreateUnnamedTemporary(&made);
    if (fault != host::Fault::kNone) return TemporaryFailure(fault);
    Writer writer(made);
    writer.Add(FirstLineOf(week));
    database.Nodes(week.date, [&writer](const history::Node& node) {
      writer.Add(history::ListLineOf(node) + "\r\n");
    });
    writer.Add("\x1a");
    writer.Flush();
    fault = writer.fault();
  } catch (const history::Failure& failure) {
    if (made >= 0) host::Close(made);
    return RefusalOf(failure, path);
  }
  uint64_t at = 0;
  if (fault == host::Fault::kNone) fault = host::Seek(made, 0, SEEK_SET, &at);
  if (fault != host::Fault::kNone) {
    host::Close(made);
    return TemporaryFailure(fault);
  }
  *fd = made;
  return ListStatus();
}

}  // namespace list_input
