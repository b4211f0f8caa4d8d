#include "list_input/newest_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "host/host_files.h"
#include "list_input/day_number.h"
#include "list_input/list_header.h"
#include "list_input/list_reader.h"
#include "list_input/node_diff.h"
#include "vocabulary/line_ends.h"

namespace list_input {
namespace {

// What is read of each candidate: enough for a header, the commands after a
// diff's first line and the new first line that the first of them adds.
constexpr size_t kHeadSize = 16 * 1024;
constexpr int kSecondsPerDay = 86400;
// A list reaches its readers at most this many days before the date it is
// made for.
constexpr int kEarliestBefore = 14;
// Files written within this many seconds of each other were written together.
constexpr long kTogether = 3600;
// The most diffs applied one after another: two years of weekly ones.
constexpr size_t kLongestChain = 100;

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The first lines of a file, as its reader gives them.
struct Head {
  bool read = false;     // its first line could be read
  bool archive = false;  // out of an archive or compressed data
  bool diff = false;
  std::string first_line;      // a list's; a diff's is the first line of the list it changes
  std::string new_first_line;  // a diff's: that of the list it makes, where its head shows it
  std::string member;          // the member read from an archive
};

// The head of the list `reader` has open, which it then reads on from the start.
Head ReadHead(ListReader& reader) {
  Head head;
  std::string_view bytes;
  if (!reader.Peek(kHeadSize, &bytes).ok()) return head;
  const bool whole = bytes.size() < kHeadSize;
  head.archive = reader.is_archive();
  head.member = reader.member_name();
  // Lines as the text layer ends them; one cut short by the head's end is
  // not taken, and a Ctrl-Z that starts a line ends them.
  std::vector<std::string_view> lines;
  std::string_view rest(bytes), line;
  while (!rest.empty() && static_cast<uint8_t>(rest[0]) != kEndMark) {
    if (!SplitLine(rest, &line, &rest)) {
      if (whole) lines.push_back(rest);
      break;
    }
    lines.push_back(line);
  }
  if (lines.empty()) return head;
  head.read = true;
  head.first_line = std::string(lines[0]);
  head.diff = lines.size() >= 2 && LooksLikeDiff(lines[0], lines[1]);
  if (head.diff) head.new_first_line = std::string(NewFirstLineOfDiff(lines));
  return head;
}

struct Candidate {
  std::string file_name;
  std::string path;
  std::string base;  // as written
  bool archive_name = false;
  int last_two = 0;  // an archive name's two digits
  int name_day = 0;
  struct timespec modified = {};
  Head head;
  // Worked out from the above.
  int day = 0;   // day number, 0 while not known
  int date = 0;  // in days since 1970: stated, or from the day number and the modification time
  bool dated = false;

  bool diff() const { return head.read && head.diff; }
  bool list() const { return head.read && !head.diff; }
  // The first line of the list this candidate gives.
  const std::string& result_line() const {
    return head.diff ? head.new_first_line : head.first_line;
  }
};

// A candidate's shape of name, or false.
bool ParseName(const std::string& file_name, Candidate* candidate) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0 || file_name.size() - dot != 4) return false;
  const char* extension = file_name.c_str() + dot + 1;
  candidate->file_name = file_name;
  candidate->base = file_name.substr(0, dot);
  if (IsDigit(extension[0])) {
    candidate->name_day = DayNumberOfName(file_name);
    return candidate->name_day != 0;
  }
  if (!IsLetter(extension[0]) || !IsDigit(extension[1]) || !IsDigit(extension[2])) return false;
  candidate->archive_name = true;
  candidate->last_two = (extension[1] - '0') * 10 + (extension[2] - '0');
  return true;
}

std::string Joined(const std::string& folder, const std::string& file_name) {
  if (folder.empty()) return file_name;
  if (folder.back() == '/') return folder + file_name;
  return folder + "/" + file_name;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The regular files of `folder` named like candidates; false when it cannot
// be listed.
bool ListCandidates(const std::string& folder, std::vector<Candidate>* found, int* error) {
  std::vector<std::string> names;
  const host::Fault listed = host::ListFolder(
      folder.c_str(),
      [](const char* name, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(name);
      },
      &names);
  if (listed != host::Fault::kNone) {
    *error = ErrorNumberOf(listed);
    return false;
  }
  for (const std::string& name : names) {
    Candidate candidate;
    if (!ParseName(name.c_str(), &candidate)) continue;
    candidate.path = Joined(folder, candidate.file_name);
    host::FileStatus status;
    // Following links: a link to a list is a list.
    if (host::StatusOf(candidate.path.c_str(), &status) != host::Fault::kNone ||
        status.type != host::FileType::kRegular)
      continue;
    candidate.modified.tv_sec = status.modified_seconds;
    candidate.modified.tv_nsec = status.modified_nanoseconds;
    found->push_back(candidate);
  }
  std::sort(found->begin(), found->end(),
            [](const Candidate& a, const Candidate& b) { return a.file_name < b.file_name; });
  // Each opened for its head only: an archiver stops after the first block.
  for (Candidate& candidate : *found) {
    ListReader reader;
    if (reader.Open(candidate.path).ok()) candidate.head = ReadHead(reader);
  }
  return true;
}

// Rule 2: the day number ending in `last_two` nearest to `reference`.
int NearestDayEndingIn(int last_two, int reference) {
  int best = 0;
  int best_distance = 0;
  for (int day = last_two; day <= 366; day += 100) {
    if (day == 0) continue;
    int after = DaysAhead(reference, day, 366);
    int before = DaysAhead(day, reference, 366);
    // Counted so that, of two as near, the one after the reference wins.
    int distance = std::min(2 * after, 2 * before + 1);
    if (best == 0 || distance < best_distance) {
      best = day;
      best_distance = distance;
    }
  }
  return best;
}

int BaseNameDay(const std::string& member) {
  size_t cut = member.find_last_of("/\\");
  return DayNumberOfName(cut == std::string::npos ? member : member.substr(cut + 1));
}

// Each candidate's date and day number.
void DateCandidates(std::vector<Candidate>& candidates) {
  std::vector<int> known;
  for (Candidate& candidate : candidates) {
    const std::string& line = candidate.head.read ? candidate.result_line() : std::string();
    CivilDate stated = StatedDate(line);
    if (stated.known()) {
      candidate.dated = true;
      candidate.date = DaysFromCivil(stated);
    }
    candidate.day = StatedDayNumber(line);
    if (candidate.day == 0) candidate.day = candidate.name_day;
    if (candidate.day == 0 && candidate.head.archive)
      candidate.day = BaseNameDay(candidate.head.member);
    if (candidate.day == 0 && candidate.dated) candidate.day = DayOfYear(stated);
    if (candidate.day != 0) known.push_back(candidate.day);
  }
  std::vector<int> last_twos;
  for (const Candidate& candidate : candidates)
    if (candidate.day == 0 && candidate.archive_name) last_twos.push_back(candidate.last_two);
  if (!last_twos.empty()) {
    int reference = 0;
    if (!known.empty()) {
      reference = NewestDay(known);
    } else {
      // The newest two digits end the latest day number that the files' times
      // allow.
      const int newest_two = NewestDay(last_twos, 100);
      long newest_time = 0;
      for (const Candidate& candidate : candidates)
        newest_time = std::max<long>(newest_time, candidate.modified.tv_sec);
      const int latest = DayOfYear(
          CivilFromDays(static_cast<int>(newest_time / kSecondsPerDay) + kEarliestBefore));
      for (int day = newest_two; day <= 366; day += 100)
        if (day != 0 && day <= latest) reference = day;
      // None yet this year: the latest of the year before.
      for (int day = newest_two; reference == 0 && day <= 366; day += 100)
        if (day + 100 > 366 && day != 0) reference = day;
    }
    for (Candidate& candidate : candidates)
      if (candidate.day == 0 && candidate.archive_name)
        candidate.day = NearestDayEndingIn(candidate.last_two, reference);
  }
  // The undated: by their day numbers, the lists written together (copied or
  // unpacked at once) as one batch, ordered by the circle of NewestDay; the
  // newest of a batch up to two weeks after the batch was written.
  std::vector<Candidate*> undated;
  for (Candidate& candidate : candidates) {
    if (candidate.dated) continue;
    if (candidate.day != 0) {
      undated.push_back(&candidate);
    } else {
      candidate.date = static_cast<int>(candidate.modified.tv_sec / kSecondsPerDay);
    }
  }
  std::sort(undated.begin(), undated.end(), [](const Candidate* a, const Candidate* b) {
    return a->modified.tv_sec < b->modified.tv_sec;
  });
  for (size_t first = 0; first < undated.size();) {
    size_t end = first + 1;
    while (end < undated.size() &&
           undated[end]->modified.tv_sec - undated[end - 1]->modified.tv_sec <= kTogether)
      ++end;
    std::vector<int> days;
    for (size_t i = first; i < end; ++i) days.push_back(undated[i]->day);
    const int written = static_cast<int>(undated[end - 1]->modified.tv_sec / kSecondsPerDay);
    const int newest = LatestDateOfDayNumber(NewestDay(days), written + kEarliestBefore);
    for (size_t i = first; i < end; ++i)
      undated[i]->date = LatestDateOfDayNumber(undated[i]->day, newest);
    first = end;
  }
}

bool ModifiedLater(const Candidate& a, const Candidate& b) {
  if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
  return a.modified.tv_nsec > b.modified.tv_nsec;
}

// What a candidate gives: a list, or a diff applied to what gives the list it
// changes. `missing` is the diff of the chain whose list is not there;
// `chain_length` the diffs a chain longer than kLongestChain would apply.
struct Route {
  const Candidate* root = nullptr;
  std::vector<const Candidate*> diffs;
  const Candidate* missing = nullptr;
  size_t chain_length = 0;

  bool ok() const { return root != nullptr; }
  const Candidate& last() const { return diffs.empty() ? *root : *diffs.back(); }
};

// How the list whose first line is a given line is best reached: from `root`,
// through `depth` diffs, the last of them `diff` (none for the root itself),
// applied to the list whose first line is `from`.
struct Reached {
  const Candidate* root = nullptr;
  const Candidate* diff = nullptr;
  size_t depth = 0;
  std::string from;

  const Candidate& last() const { return diff != nullptr ? *diff : *root; }
};

bool ModifiedLaterOrNamedFirst(const Candidate& a, const Candidate& b) {
  if (ModifiedLater(a, b)) return true;
  if (ModifiedLater(b, a)) return false;
  return a.file_name < b.file_name;
}

// Of two ways that give the same list, the better to read: fewer diffs, from
// a plain list before an archived one, then the newer last file.
bool BetterSource(const Reached& a, const Reached& b) {
  if (a.depth != b.depth) return a.depth < b.depth;
  if (a.root->head.archive != b.root->head.archive) return !a.root->head.archive;
  return ModifiedLaterOrNamedFirst(a.last(), b.last());
}

// Every list the candidates give, found level by level: the lists first, then
// what one diff more makes of what the level before gave. A list already
// reached is not reached again, so a loop of diffs ends, and no order of
// names nor length of chain takes more than its own level.
class Chains {
 public:
  explicit Chains(const std::vector<Candidate>& candidates) {
    std::multimap<std::string, const Candidate*> diffs_from;
    std::map<std::string, Reached> level;
    for (const Candidate& candidate : candidates) {
      if (candidate.diff()) diffs_from.emplace(candidate.head.first_line, &candidate);
      if (candidate.diff()) givers_.emplace(candidate.result_line(), &candidate);
      if (candidate.list()) Keep(level, candidate.head.first_line, {&candidate, nullptr, 0, ""});
    }
    for (size_t depth = 1; !level.empty(); ++depth) {
      reached_.insert(level.begin(), level.end());
      std::map<std::string, Reached> next;
      for (const auto& [line, way] : level) {
        auto [first, end] = diffs_from.equal_range(line);
        for (auto it = first; it != end; ++it) {
          const Candidate* diff = it->second;
          const std::string& made = diff->result_line();
          if (made.empty() || reached_.count(made) != 0) continue;
          Keep(next, made, {way.root, diff, depth, line});
        }
      }
      level.swap(next);
    }
  }

  Route Of(const Candidate& candidate) const {
    Route route;
    if (!candidate.diff()) {
      route.root = &candidate;
      return route;
    }
    auto found = reached_.find(candidate.head.first_line);
    if (found == reached_.end()) {
      route.missing = MissingBase(candidate);
      return route;
    }
    if (found->second.depth + 1 > kLongestChain) {
      route.missing = &candidate;
      route.chain_length = found->second.depth + 1;
      route.root = nullptr;
      return route;
    }
    route.root = found->second.root;
    route.diffs.push_back(&candidate);
    for (const Reached* way = &found->second; way->diff != nullptr; way = &reached_.at(way->from))
      route.diffs.push_back(way->diff);
    std::reverse(route.diffs.begin(), route.diffs.end());
    return route;
  }

 private:
  static void Keep(std::map<std::string, Reached>& best, const std::string& line, Reached way) {
    auto found = best.find(line);
    if (found == best.end() || BetterSource(way, found->second)) best[line] = std::move(way);
  }

  // The diff, going back from `diff` through the diffs that would give the
  // list it changes, whose own list is given by none.
  const Candidate* MissingBase(const Candidate& diff) const {
    const Candidate* at = &diff;
    std::set<const Candidate*> seen;
    for (;;) {
      seen.insert(at);
      const Candidate* before = nullptr;
      auto [first, end] = givers_.equal_range(at->head.first_line);
      for (auto it = first; it != end && before == nullptr; ++it)
        if (seen.count(it->second) == 0) before = it->second;
      if (before == nullptr) return at;
      at = before;
    }
  }

  std::multimap<std::string, const Candidate*> givers_;  // diffs by the first line they make
  std::map<std::string, Reached> reached_;
};

// The kind of what a candidate gives, better first: a plain list, an
// archived one, a list made by diffs.
int KindRank(const Candidate& candidate) {
  if (candidate.diff()) return 2;
  return candidate.head.archive || (!candidate.head.read && candidate.archive_name) ? 1 : 0;
}

// Whether `a` is newer than `b`, by the rule at the top of newest_list.h.
bool Newer(const Candidate& a, const Candidate& b) {
  if (a.date != b.date) return a.date > b.date;
  if (KindRank(a) != KindRank(b)) return KindRank(a) < KindRank(b);
  if (ModifiedLater(a, b)) return true;
  if (ModifiedLater(b, a)) return false;
  return a.file_name < b.file_name;
}

ChosenList Refused(ListChoiceFault fault, std::string reason, int error = 0) {
  ChosenList refused;
  refused.fault = fault;
  refused.reason = std::move(reason);
  refused.system_error = error;
  return refused;
}

std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// The list a diff changes, as the user would look for it: NODEDIFF.003
// changes NODELIST.362 of 1996-12-27.
std::string ListItChanges(const Candidate& diff) {
  const std::string& line = diff.head.first_line;
  const int day = StatedDayNumber(line);
  const CivilDate date = StatedDate(line);
  std::string name;
  const std::string upper = UpperCase(diff.base);
  if (day != 0 && upper.size() > 4 && upper.compare(upper.size() - 4, 4, "DIFF") == 0) {
    const bool lower = diff.base.back() >= 'a' && diff.base.back() <= 'z';
    char extension[8];
    std::snprintf(extension, sizeof extension, ".%03d", day);
    name = diff.base.substr(0, diff.base.size() - 4) + (lower ? "list" : "LIST") + extension;
  } else if (day != 0) {
    name = "day " + std::to_string(day);
  }
  std::string text = "the list it changes";
  if (!name.empty()) text += ", " + name;
  if (date.known())
    text += (name.empty() ? ", of " : " of ") + std::to_string(date.year) + "-" +
            TwoDigits(date.month) + "-" + TwoDigits(date.day);
  return text;
}

ChosenList Chosen(const Route& route) {
  ChosenList chosen;
  if (!route.ok() && route.chain_length > 0) {
    chosen.fault = ListChoiceFault::kChainTooLong;
    chosen.subject = route.missing->path;
    chosen.reason = "cannot be applied: it ends a chain of " + std::to_string(route.chain_length) +
                    " diffs, and at most " + std::to_string(kLongestChain) +
                    " are applied one after another";
    return chosen;
  }
  if (!route.ok()) {
    chosen.fault = ListChoiceFault::kNoBaseList;
    chosen.subject = route.missing->path;
    chosen.reason = "cannot be applied: " + ListItChanges(*route.missing) + ", is not beside it";
    return chosen;
  }
  chosen.path = route.root->path;
  for (const Candidate* diff : route.diffs) chosen.diffs.push_back(diff->path);
  return chosen;
}

struct Choice {
  const Candidate* candidate = nullptr;
  Route route;
};

// The newest of what the candidates that `counts` lets through give.
template <typename Counts>
Choice NewestCounted(const std::vector<Candidate>& candidates, const Chains& chains,
                     Counts counts) {
  Choice best;
  for (const Candidate& candidate : candidates) {
    if (best.candidate != nullptr && !Newer(candidate, *best.candidate)) continue;
    Route route = chains.Of(candidate);
    if (!counts(route, candidate)) continue;
    best.candidate = &candidate;
    best.route = route;
  }
  return best;
}

template <typename Counts>
ChosenList Newest(std::vector<Candidate>& candidates, Counts counts) {
  DateCandidates(candidates);
  Chains chains(candidates);
  const Choice best = NewestCounted(candidates, chains, counts);
  if (best.candidate == nullptr)
    return Refused(ListChoiceFault::kNoList, "no nodelist found in the folder");
  return Chosen(best.route);
}

// How the refusal names the list that has none before it: its last file,
// and its date where stated, else its day number.
std::string Described(const Route& route) {
  const Candidate& last = route.last();
  std::string text = last.file_name;
  if (last.dated) {
    const CivilDate date = CivilFromDays(last.date);
    text += " of " + std::to_string(date.year) + "-" + TwoDigits(date.month) + "-" +
            TwoDigits(date.day);
  } else if (last.day != 0) {
    text += ", day " + std::to_string(last.day);
  }
  return text;
}

// The list before `newest` (when null, the newest that `counts` lets
// through), of what `counts` lets through.
template <typename Counts>
ChosenList Before(std::vector<Candidate>& candidates, const Candidate* newest, Counts counts) {
  DateCandidates(candidates);
  Chains chains(candidates);
  Choice latest;
  if (newest != nullptr) {
    latest.candidate = newest;
    latest.route = chains.Of(*newest);
  } else {
    latest = NewestCounted(candidates, chains, counts);
  }
  if (latest.candidate == nullptr)
    return Refused(ListChoiceFault::kNoList, "no nodelist found in the folder");
  if (!latest.route.ok()) return Chosen(latest.route);
  const int date = latest.candidate->date;
  const Choice before =
      NewestCounted(candidates, chains, [&](const Route& route, const Candidate& candidate) {
        return route.ok() && candidate.date < date && counts(route, candidate);
      });
  if (before.candidate == nullptr)
    return Refused(ListChoiceFault::kNoListBefore,
                   "no list before " + Described(latest.route) + " there to compare with");
  return Chosen(before.route);
}

// The candidates of a folder, of one base name; a refusal otherwise.
ChosenList FolderCandidates(const std::string& folder, std::vector<Candidate>* candidates) {
  int error = 0;
  if (!ListCandidates(folder, candidates, &error))
    return Refused(ListChoiceFault::kFolderUnreadable, SystemErrorText(error), error);
  if (candidates->empty())
    return Refused(ListChoiceFault::kNoList, "no nodelist found in the folder");
  std::map<std::string, std::string> bases;  // upper case -> as first written
  for (const Candidate& candidate : *candidates)
    if (candidate.list()) bases.emplace(UpperCase(candidate.base), candidate.base);
  if (bases.size() > 1) {
    std::string names;
    for (const auto& base : bases) names += (names.empty() ? "" : ", ") + base.second;
    return Refused(ListChoiceFault::kSeveralNames,
                   "the folder holds lists of several names: " + names);
  }
  return ChosenList();
}

bool Everything(const Route&, const Candidate&) { return true; }

ChosenList FromFolder(const std::string& folder) {
  std::vector<Candidate> candidates;
  ChosenList refused = FolderCandidates(folder, &candidates);
  if (!refused.ok()) return refused;
  return Newest(candidates, Everything);
}

// A file of that name, or a diff that leads on from one.
// A diff whose list is missing counts too: it is newer than what is there,
// and the user is to hear of it.
auto OfThatName(const std::string& base) {
  return [base](const Route& route, const Candidate& candidate) {
    if (UpperCase(candidate.base) == base || !route.ok()) return true;
    return UpperCase(route.root->base) == base;
  };
}

// The candidates beside a name that does not exist whose base it is; false
// when there are none.
bool CandidatesOfName(const std::string& typed, std::vector<Candidate>* candidates,
                      std::string* base) {
  const std::string folder = FolderOf(typed);
  *base = UpperCase(typed.substr(folder.size()));
  int error = 0;
  bool named = false;
  if (!base->empty() && ListCandidates(folder, candidates, &error)) {
    for (const Candidate& candidate : *candidates)
      named = named || UpperCase(candidate.base) == *base;
  }
  return named;
}

ChosenList BesideMissingName(const std::string& typed) {
  std::vector<Candidate> candidates;
  std::string base;
  if (!CandidatesOfName(typed, &candidates, &base))
    return Refused(ListChoiceFault::kNoList,
                   "no such file or directory, nor any nodelist of that name");
  return Newest(candidates, OfThatName(base));
}

// A diff named directly, whose reader is open: applied to what gives its
// list beside it.
ChosenList AppliedDiff(const std::string& typed, const Head& head) {
  std::vector<Candidate> candidates;
  int error = 0;
  ListCandidates(FolderOf(typed), &candidates, &error);
  Candidate diff;
  diff.file_name = typed.substr(FolderOf(typed).size());
  diff.path = typed;
  size_t dot = diff.file_name.rfind('.');
  diff.base = dot == std::string::npos ? diff.file_name : diff.file_name.substr(0, dot);
  diff.head = head;
  Chains chains(candidates);
  return Chosen(chains.Of(diff));
}

// The list before a file named directly, among the candidates beside it of
// its name: itself among them, dated with them even where its name is none
// of theirs.
ChosenList BeforeFile(const std::string& typed, const host::FileStatus& status) {
  const std::string folder = FolderOf(typed);
  const std::string file_name = typed.substr(folder.size());
  std::vector<Candidate> candidates;
  int error = 0;
  ListCandidates(folder, &candidates, &error);
  size_t named = 0;
  while (named < candidates.size() && candidates[named].file_name != file_name) ++named;
  if (named == candidates.size()) {
    Candidate file;
    file.file_name = file_name;
    file.path = typed;
    const size_t dot = file_name.rfind('.');
    file.base = dot == std::string::npos ? file_name : file_name.substr(0, dot);
    file.modified.tv_sec = status.modified_seconds;
    file.modified.tv_nsec = status.modified_nanoseconds;
    ListReader reader;
    if (reader.Open(typed).ok()) file.head = ReadHead(reader);
    candidates.push_back(file);
  }
  // Its name: that of the list it changes, for a diff.
  std::string base = UpperCase(candidates[named].base);
  {
    const Chains chains(candidates);
    const Route route = chains.Of(candidates[named]);
    if (route.ok()) base = UpperCase(route.root->base);
  }
  return Before(candidates, &candidates[named], OfThatName(base));
}

}  // namespace

ChosenList ChoosePreviousList(const std::string& typed) {
  host::FileStatus status;
  const host::Fault asked =
      typed == "-" ? host::Fault::kGeneral : host::StatusOf(typed.c_str(), &status);
  if (asked == host::Fault::kNone && status.type == host::FileType::kFolder) {
    std::vector<Candidate> candidates;
    ChosenList refused = FolderCandidates(typed, &candidates);
    if (!refused.ok()) return refused;
    return Before(candidates, nullptr, Everything);
  }
  if (asked == host::Fault::kNone && status.type == host::FileType::kRegular)
    return BeforeFile(typed, status);
  if (asked == host::Fault::kFileNotFound || asked == host::Fault::kPathNotFound) {
    std::vector<Candidate> candidates;
    std::string base;
    if (!CandidatesOfName(typed, &candidates, &base))
      return Refused(ListChoiceFault::kNoList,
                     "no such file or directory, nor any nodelist of that name");
    return Before(candidates, nullptr, OfThatName(base));
  }
  // Standard input, a FIFO, a device: read as they come, with nothing beside
  // them to be the list before.
  return Refused(ListChoiceFault::kNoListBefore,
                 "no list before it to compare with: it is read as it comes, not from a "
                 "folder of lists (name the list with --changes=OLD)");
}

ChosenList ChooseList(const std::string& typed) {
  ChosenList as_typed;
  as_typed.path = typed;
  if (typed == "-") return as_typed;
  host::FileStatus status;
  const host::Fault asked = host::StatusOf(typed.c_str(), &status);
  if (asked == host::Fault::kNone) {
    if (status.type == host::FileType::kFolder) return FromFolder(typed);
    if (status.type != host::FileType::kRegular) return as_typed;
    // Opened once: what its head shows decides, and the reader goes on to
    // read it, whatever it is.
    auto reader = std::make_unique<ListReader>();
    if (!reader->Open(typed).ok()) return as_typed;  // opened again, to tell why
    const Head head = ReadHead(*reader);
    ChosenList chosen = head.read && head.diff ? AppliedDiff(typed, head) : std::move(as_typed);
    if (chosen.ok()) chosen.opened = std::move(reader);
    return chosen;
  }
  // Any other failure is the reader's to report, with its own reason; so is
  // a name on the way that is no folder. A missing folder is a missing name.
  if (asked == host::Fault::kPathNotFound) {
    std::string folder = FolderOf(typed);
    if (folder.size() > 1) folder.pop_back();
    host::FileStatus on_the_way;
    if (host::StatusOf(folder.c_str(), &on_the_way) == host::Fault::kNone) return as_typed;
  } else if (asked != host::Fault::kFileNotFound) {
    return as_typed;
  }
  return BesideMissingName(typed);
}

}  // namespace list_input
