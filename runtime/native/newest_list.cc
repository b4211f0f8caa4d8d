#include "runtime/native/newest_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "runtime/native/list_reader.h"

namespace native {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

struct Candidate {
  std::string file_name;
  std::string base;  // as written
  bool archive = false;
  int last_two = 0;  // an archive's two digits
  int day = 0;       // full day number, 0 while not known
  struct timespec modified = {};
};

// A candidate's shape of name, or false.
bool ParseName(const std::string& file_name, Candidate* candidate) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0 || file_name.size() - dot != 4) return false;
  const char* extension = file_name.c_str() + dot + 1;
  candidate->file_name = file_name;
  candidate->base = file_name.substr(0, dot);
  if (IsDigit(extension[0])) {
    candidate->day = DayNumberOfName(file_name);
    return candidate->day != 0;
  }
  if (!IsLetter(extension[0]) || !IsDigit(extension[1]) || !IsDigit(extension[2])) return false;
  candidate->archive = true;
  candidate->last_two = (extension[1] - '0') * 10 + (extension[2] - '0');
  return true;
}

std::string Joined(const std::string& folder, const std::string& file_name) {
  if (folder.empty()) return file_name;
  if (folder.back() == '/') return folder + file_name;
  return folder + "/" + file_name;
}

// The regular files of `folder` named like candidates; false when it cannot
// be listed.
bool ListCandidates(const std::string& folder, std::vector<Candidate>* found, int* error) {
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr) {
    *error = errno;
    return false;
  }
  while (const struct dirent* entry = readdir(directory)) {
    Candidate candidate;
    if (!ParseName(entry->d_name, &candidate)) continue;
    struct stat status;
    // Following links: a link to a list is a list.
    if (fstatat(dirfd(directory), entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)) continue;
    candidate.modified = status.st_mtim;
    found->push_back(candidate);
  }
  closedir(directory);
  std::sort(found->begin(), found->end(),
            [](const Candidate& a, const Candidate& b) { return a.file_name < b.file_name; });
  return true;
}

// How far `to` lies after `from` on the circle.
int Ahead(int from, int to, int circle) { return ((to - from) % circle + circle) % circle; }

// Rule 2: the day number ending in `last_two` nearest to `reference`.
int NearestDayEndingIn(int last_two, int reference) {
  int best = 0;
  int best_distance = 0;
  for (int day = last_two; day <= 366; day += 100) {
    if (day == 0) continue;
    int after = Ahead(reference, day, 366);
    int before = Ahead(day, reference, 366);
    // Counted so that, of two as near, the one after the reference wins.
    int distance = std::min(2 * after, 2 * before + 1);
    if (best == 0 || distance < best_distance) {
      best = day;
      best_distance = distance;
    }
  }
  return best;
}

// Rule 1: the day in the name of the member the reader would take.
int MemberDay(const std::string& path) {
  ListReader reader;
  if (!reader.Open(path).ok() || !reader.is_archive()) return 0;
  return DayNumberOfName(reader.member_name());
}

bool Newer(const Candidate& a, const Candidate& b) {
  if (a.archive != b.archive) return !a.archive;
  if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
  if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
  return a.file_name < b.file_name;
}

ChosenList Newest(const std::string& folder, std::vector<Candidate> candidates) {
  std::vector<int> known;
  for (Candidate& candidate : candidates) {
    if (candidate.archive) candidate.day = MemberDay(Joined(folder, candidate.file_name));
    if (candidate.day != 0) known.push_back(candidate.day);
  }
  ChosenList chosen;
  std::vector<const Candidate*> newest;
  if (!known.empty()) {
    int reference = NewestDay(known);
    for (Candidate& candidate : candidates)
      if (candidate.day == 0) candidate.day = NearestDayEndingIn(candidate.last_two, reference);
    std::vector<int> days;
    for (const Candidate& candidate : candidates) days.push_back(candidate.day);
    chosen.day = NewestDay(days);
    for (const Candidate& candidate : candidates)
      if (candidate.day == chosen.day) newest.push_back(&candidate);
  } else {
    std::vector<int> last_twos;
    for (const Candidate& candidate : candidates) last_twos.push_back(candidate.last_two);
    int last_two = NewestDay(last_twos, 100);
    for (const Candidate& candidate : candidates)
      if (candidate.last_two == last_two) newest.push_back(&candidate);
  }
  const Candidate* best = newest.front();
  for (const Candidate* candidate : newest)
    if (Newer(*candidate, *best)) best = candidate;
  chosen.path = Joined(folder, best->file_name);
  return chosen;
}

ChosenList Refused(ListChoiceFault fault, std::string reason, int error = 0) {
  ChosenList refused;
  refused.fault = fault;
  refused.reason = std::move(reason);
  refused.system_error = error;
  return refused;
}

ChosenList FromFolder(const std::string& folder) {
  std::vector<Candidate> candidates;
  int error = 0;
  if (!ListCandidates(folder, &candidates, &error))
    return Refused(ListChoiceFault::kFolderUnreadable, SystemErrorText(error), error);
  if (candidates.empty()) return Refused(ListChoiceFault::kNoList, "no nodelist found in the folder");
  std::map<std::string, std::string> bases;  // upper case -> as first written
  for (const Candidate& candidate : candidates) bases.emplace(UpperCase(candidate.base), candidate.base);
  if (bases.size() > 1) {
    std::string names;
    for (const auto& base : bases) names += (names.empty() ? "" : ", ") + base.second;
    return Refused(ListChoiceFault::kSeveralNames, "the folder holds lists of several names: " + names);
  }
  return Newest(folder, std::move(candidates));
}

ChosenList BesideMissingName(const std::string& typed) {
  size_t slash = typed.rfind('/');
  std::string folder = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
  std::string base = UpperCase(slash == std::string::npos ? typed : typed.substr(slash + 1));
  std::vector<Candidate> candidates;
  int error = 0;
  if (!base.empty() && ListCandidates(folder, &candidates, &error)) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const Candidate& c) { return UpperCase(c.base) != base; }),
                     candidates.end());
  }
  if (candidates.empty())
    return Refused(ListChoiceFault::kNoList, "no such file or directory, nor any nodelist of that name");
  return Newest(folder, std::move(candidates));
}

}  // namespace

int DayNumberOfName(std::string_view name) {
  if (name.size() < 4) return 0;
  std::string_view extension = name.substr(name.size() - 4);
  if (extension[0] != '.' || !IsDigit(extension[1]) || !IsDigit(extension[2]) || !IsDigit(extension[3]))
    return 0;
  int day = (extension[1] - '0') * 100 + (extension[2] - '0') * 10 + (extension[3] - '0');
  return day >= 1 && day <= 366 ? day : 0;
}

int NewestDay(const std::vector<int>& days, int circle) {
  std::vector<int> places;
  for (int day : days) places.push_back(Ahead(0, day, circle));
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  size_t newest = places.size() - 1;
  int largest_gap = places.front() + circle - places.back();
  for (size_t i = places.size() - 1; i-- > 0;) {
    int gap = places[i + 1] - places[i];
    if (gap > largest_gap) {
      largest_gap = gap;
      newest = i;
    }
  }
  // Back from a place on the circle to the number as given.
  for (int day : days)
    if (Ahead(0, day, circle) == places[newest]) return day;
  return places[newest];
}

ChosenList ChooseList(const std::string& typed) {
  ChosenList as_typed;
  as_typed.path = typed;
  if (typed == "-") return as_typed;
  struct stat status;
  if (stat(typed.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return FromFolder(typed);
    return as_typed;
  }
  // Any other failure is the reader's to report, with its own reason.
  if (errno != ENOENT) return as_typed;
  return BesideMissingName(typed);
}

}  // namespace native
