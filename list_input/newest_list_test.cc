// Which files a typed name means: the newest weekly or daily list in a folder
// or beside a name without a day number, by its date, across the year's
// turn, and the NODEDIFFs that lead on from it.
#include "list_input/newest_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "list_input/day_number.h"
#include "list_input/list_header.h"
#include "list_input/testing_files.h"

namespace list_input {
namespace {

using testing_files::WriteFile;
using testing_files::Zip;

TEST(NewestDayTest, TheDayBeforeTheLargestGap) {
  struct Case {
    std::vector<int> days;
    int circle;
    int newest;
  };
  const Case cases[] = {
      {{358, 365, 1}, 366, 1},
      {{100, 107, 114}, 366, 114},
      {{114, 100, 107}, 366, 114},
      {{5}, 366, 5},
      {{114, 107, 114, 107}, 366, 114},
      {{1, 200}, 366, 1},         // 200 then 1 is 167 days on; 1 then 200 is 199
      {{10, 300, 350}, 366, 10},  // 300, 350, then 10 of the next year
      {{366, 1}, 366, 1},
      {{1, 184}, 366, 1},           // both gaps 183: not the one across the year's turn
      {{100, 200, 300}, 366, 300},  // both gaps 100 within the year: the higher day
      {{95, 2, 88}, 100, 2},
  };
  for (const Case& c : cases) {
    std::string days;
    for (int day : c.days) days += std::to_string(day) + " ";
    EXPECT_EQ(NewestDay(c.days, c.circle), c.newest) << days << "on " << c.circle;
  }
}

TEST(NewestDayTest, DayNumbersInNames) {
  struct Case {
    const char* name;
    int day;
  };
  const Case cases[] = {
      {"NODELIST.233", 233},
      {"FSXNET.050", 50},
      {"lists/nodelist.001", 1},
      {"N.366", 366},
      {"NODELIST.000", 0},
      {"NODELIST.367", 0},
      {"NODELIST.Z33", 0},
      {"NODELIST.23", 0},
      {"NODELIST.2333", 0},
      {"233", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DayNumberOfName(c.name), c.day) << c.name;
}

// The first line of a list of that date, as published.
std::string Header(int year, int month, int day) {
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  const int day_number = DayOfYear({year, month, day});
  char line[128];
  std::snprintf(line, sizeof line,
                ";A FidoNet Nodelist for Friday, %s %d, %d -- Day number %03d : 00000",
                kMonths[month - 1], day, year, day_number);
  return line;
}

std::string DatedList(int year, int month, int day) {
  return Header(year, month, day) + "\r\nZone,1,Z,P,x\r\n";
}

// A diff from the list whose first line is `old_header` to the one whose
// first line is `new_header`.
std::string DiffOf(const std::string& old_header, const std::string& new_header) {
  return old_header + "\r\nD1\r\nA1\r\n" + new_header + "\r\nC1\r\n";
}

// 2023-11-14, when the undated test lists were written unless said otherwise.
constexpr long kWritten = 1700000000;
constexpr long kDay = 86400;

struct File {
  File(const char* name, const char* member = "", long modified = kWritten)
      : name(name), member(member), modified(modified) {}
  File(const char* name, std::string bytes, long modified = kWritten)
      : name(name), bytes(std::move(bytes)), modified(modified) {}
  std::string name;
  // Empty: a plain list; otherwise a ZIP holding one member of this name.
  std::string member;
  std::string bytes = ";A list\r\n";
  long modified;
};

class ChooseListTest : public testing_files::TemporaryFolderTest {
 protected:
  // A fresh folder within the test's own, holding `files`.
  std::string Make(const std::vector<File>& files) {
    std::string folder = Path("case" + std::to_string(++cases_));
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const File& file : files) {
      std::string path = folder + "/" + file.name;
      WriteFile(path, file.member.empty() ? file.bytes : Zip({{file.member, file.bytes}}));
      struct timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
      EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    return folder;
  }

  int cases_ = 0;
};

// An archive holding one member of this name with these bytes.
File Archived(const char* name, const char* member, std::string bytes) {
  File file(name, member);
  file.bytes = std::move(bytes);
  return file;
}

struct ChoiceCase {
  const char* what;
  std::vector<File> files;
  const char* typed;                    // within the folder; "" for the folder itself
  const char* chosen;                   // within the folder
  std::vector<std::string> diffs = {};  // within the folder
};

void ExpectChoice(const ChosenList& chosen, const std::string& folder, const ChoiceCase& c) {
  ASSERT_TRUE(chosen.ok()) << chosen.reason;
  EXPECT_EQ(chosen.path, folder + "/" + c.chosen);
  std::vector<std::string> diffs;
  for (const std::string& diff : c.diffs) diffs.push_back(folder + "/" + diff);
  EXPECT_EQ(chosen.diffs, diffs);
}

TEST_F(ChooseListTest, TheNewestListIsChosen) {
  const ChoiceCase cases[] = {
      {"undated lists written together, across the year's turn",
       {{"NODELIST.358"}, {"NODELIST.365"}, {"NODELIST.001"}, {"README.TXT"}},
       "",
       "NODELIST.001"},
      {"a missing name finds lists of its name beside it, any case",
       {{"nodelist.226"}, {"NODELIST.233"}, {"NODELIST.Z40", "NODELIST.240"}, {"OTHER.300"}},
       "NODELIST",
       "NODELIST.Z40"},
      {"an archive's day is its member's",
       {{"NODELIST.240"}, {"NODELIST.Z33", "NODELIST.247"}},
       "NODELIST",
       "NODELIST.Z33"},
      {"a plain list before an archive of the same day, though older",
       {{"NODELIST.Z33", "NODELIST.233"}, {"NODELIST.233", "", kWritten - 3600}},
       "NODELIST",
       "NODELIST.233"},
      {"an archive without a day inside, placed near the plain lists",
       {{"NODELIST.226"}, {"NODELIST.Z40", "nodelist.txt"}, {"NODELIST.Z19", "nodelist.txt"}},
       "",
       "NODELIST.Z40"},
      {"... near the newest of them, not the first",
       {{"NODELIST.100"}, {"NODELIST.190"}, {"NODELIST.Z30", "nodelist.txt"}},
       "",
       "NODELIST.Z30"},
      {"two digits across the year's turn",
       {{"NODELIST.365"}, {"NODELIST.358"}, {"NODELIST.A02", "nodelist.txt"}},
       "",
       "NODELIST.A02"},
      {"archives alone, by their two digits",
       {{"NODELIST.Z95", "list.txt"}, {"NODELIST.Z02", "list.txt"}, {"NODELIST.Z88", "list.txt"}},
       "",
       "NODELIST.Z02"},
      {"the same day twice: the newer file",
       {{"NODELIST.233", "", kWritten}, {"nodelist.233", "", kWritten + 500}},
       "",
       "nodelist.233"},
      {"the same day twice, the other way round",
       {{"NODELIST.233", "", kWritten + 500}, {"nodelist.233", "", kWritten}},
       "",
       "NODELIST.233"},
      {"names that only look like lists are passed over",
       {{"NODELIST.TXT"}, {"NODELIST.000"}, {"NODELIST.367"}, {"NODELIST.Z4"}, {"NODELIST.100"}},
       "",
       "NODELIST.100"},
      {"an existing file is read as it is",
       {{"NODELIST.100"}, {"NODELIST.200"}},
       "NODELIST.100",
       "NODELIST.100"},
      {"an existing file without a day number too",
       {{"NODELIST"}, {"NODELIST.200"}},
       "NODELIST",
       "NODELIST"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = Make(c.files);
    ExpectChoice(ChooseList(*c.typed ? folder + "/" + c.typed : folder), folder, c);
  }
}

// The date in the first line decides, whatever the day numbers and the
// files' times: a year of weekly lists, all written at once, so that neither
// the circle of day numbers nor the times can tell.
TEST_F(ChooseListTest, AYearOfWeeklyListsGivesTheNewestByItsDate) {
  const CivilDate newest_dates[] = {
      {2026, 8, 21},   // the year's turn in the middle of the lists
      {2027, 1, 1},    // the newest just after the turn, December's lists before it
      {2026, 12, 25},  // the newest just before it, January's of the same year long before
      {2024, 12, 31},  // day 366 of a leap year
      {2025, 1, 3},    // just after day 366
  };
  for (const CivilDate& newest : newest_dates) {
    SCOPED_TRACE(std::to_string(newest.year) + "-" + std::to_string(newest.month) + "-" +
                 std::to_string(newest.day));
    std::vector<File> files;
    std::vector<std::string> names;
    for (int week = 0; week < 52; ++week) {
      const CivilDate date = CivilFromDays(DaysFromCivil(newest) - 7 * week);
      char name[16];
      std::snprintf(name, sizeof name, "NODELIST.%03d", DayOfYear(date));
      names.push_back(name);
      files.emplace_back("", DatedList(date.year, date.month, date.day));
    }
    for (size_t i = 0; i < files.size(); ++i) files[i].name = names[i];
    std::string folder = Make(files);
    ChosenList chosen = ChooseList(folder);
    EXPECT_EQ(chosen.path, folder + "/" + names[0]) << chosen.reason;
    ChosenList by_name = ChooseList(folder + "/NODELIST");
    EXPECT_EQ(by_name.path, folder + "/" + names[0]) << by_name.reason;
  }
}

// The 52 weeks up to 2026-08-21, undated, written at once: the day numbers
// alone tell, the gap after the newest being as long as the one across the
// year's turn that a common year has a day less in.
std::vector<File> AYearOfWeeklyLists() {
  std::vector<File> files;
  for (int week = 0; week < 52; ++week) {
    char name[16];
    std::snprintf(name, sizeof name, "NODELIST.%03d",
                  DayOfYear(CivilFromDays(DaysFromCivil({2026, 8, 21}) - 7 * week)));
    files.emplace_back(name);
  }
  return files;
}

// Without a date, a list is dated by its day number up to when it was
// written: the times decide between lists written apart, the day numbers
// between lists written together.
TEST_F(ChooseListTest, UndatedListsByTheirTimesAndDayNumbers) {
  const long y2025_12_24 = 1766534400, y2026_01_01 = 1767225600, y2026_12_17 = 1797465600;
  const long y2025_01_02 = 1735776000;
  const ChoiceCase cases[] = {
      {"received weekly across the turn",
       {{"NODELIST.358", "", y2025_12_24},
        {"NODELIST.365", "", y2025_12_24 + 7 * kDay},
        {"NODELIST.001", "", y2026_01_01 + kDay}},
       "",
       "NODELIST.001"},
      {"the other way: January's list a year older than December's",
       {{"NODELIST.001", "", y2026_01_01}, {"NODELIST.351", "", y2026_12_17}},
       "",
       "NODELIST.351"},
      {"a year's lists: the latest written, whatever its day number",
       {{"NODELIST.233", "", y2026_12_17 - 120 * kDay},
        {"NODELIST.360", "", y2025_12_24},
        {"NODELIST.002", "", y2026_01_01}},
       "",
       "NODELIST.233"},
      {"day 366 of a leap year, written together with the days before",
       {{"NODELIST.352", "", y2025_01_02},
        {"NODELIST.366", "", y2025_01_02},
        {"NODELIST.359", "", y2025_01_02}},
       "",
       "NODELIST.366"},
      {"day 366, then the first of the next year",
       {{"NODELIST.359", "", y2025_01_02},
        {"NODELIST.006", "", y2025_01_02},
        {"NODELIST.366", "", y2025_01_02}},
       "",
       "NODELIST.006"},
      {"a year of weekly lists written at once: the day after the gap that is not the year's turn",
       AYearOfWeeklyLists(), "", "NODELIST.233"},
      {"an undated list against a dated one",
       {{"NODELIST.360", DatedList(2025, 12, 26), y2025_12_24}, {"NODELIST.002", "", y2026_01_01}},
       "",
       "NODELIST.002"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = Make(c.files);
    ExpectChoice(ChooseList(folder), folder, c);
  }
}

TEST_F(ChooseListTest, DiffsLeadOnFromTheListTheyChange) {
  const std::string h355 = Header(1996, 12, 20), h362 = Header(1996, 12, 27),
                    h003 = Header(1997, 1, 3);
  const std::string l355 = h355 + "\r\nZone,1,Z,P,x\r\n", l362 = h362 + "\r\nZone,1,Z,P,x\r\n";
  const std::string d362 = DiffOf(h355, h362), d003 = DiffOf(h362, h003);
  const ChoiceCase cases[] = {
      {"the weekly diff beside last week's list",
       {{"NODELIST.362", l362}, {"NODEDIFF.003", d003}},
       "",
       "NODELIST.362",
       {"NODEDIFF.003"}},
      {"a name without day number",
       {{"NODELIST.362", l362}, {"NODEDIFF.003", d003}},
       "NODELIST",
       "NODELIST.362",
       {"NODEDIFF.003"}},
      {"the diff's name without day number",
       {{"NODELIST.362", l362}, {"NODEDIFF.003", d003}},
       "NODEDIFF",
       "NODELIST.362",
       {"NODEDIFF.003"}},
      {"the diff named",
       {{"NODELIST.362", l362}, {"NODEDIFF.003", d003}, {"NODEDIFF.362", d362}},
       "NODEDIFF.003",
       "NODELIST.362",
       {"NODEDIFF.003"}},
      {"a week missed: two diffs from the newest full list",
       {{"NODELIST.355", l355}, {"NODEDIFF.362", d362}, {"NODEDIFF.003", d003}},
       "",
       "NODELIST.355",
       {"NODEDIFF.362", "NODEDIFF.003"}},
      {"the shortest chain: from the newer list",
       {{"NODELIST.355", l355},
        {"NODELIST.362", l362},
        {"NODEDIFF.362", d362},
        {"NODEDIFF.003", d003}},
       "",
       "NODELIST.362",
       {"NODEDIFF.003"}},
      {"a diff zipped, its list zipped",
       {{"NODELIST.Z62", "NODELIST.362", 0}, {"NODEDIFF.Z03", "NODEDIFF.003", 0}},
       "",
       "NODELIST.Z62",
       {"NODEDIFF.Z03"}},
      {"the full list of the diff's date before the diff",
       {{"NODELIST.362", l362}, {"NODEDIFF.003", d003}, {"NODELIST.003", DatedList(1997, 1, 3)}},
       "",
       "NODELIST.003"},
      {"an older diff beside a newer list",
       {{"NODELIST.003", DatedList(1997, 1, 3)}, {"NODEDIFF.362", d362}, {"NODELIST.355", l355}},
       "",
       "NODELIST.003"},
  };
  for (ChoiceCase c : cases) {
    SCOPED_TRACE(c.what);
    // The zipped ones hold what their member's name says.
    for (File& file : c.files) {
      if (file.member == "NODELIST.362") file.bytes = l362;
      if (file.member == "NODEDIFF.003") file.bytes = d003;
      if (file.modified == 0) file.modified = kWritten;
    }
    std::string folder = Make(c.files);
    ExpectChoice(ChooseList(*c.typed ? folder + "/" + c.typed : folder), folder, c);
  }
}

TEST_F(ChooseListTest, AFolderEntryNamedLikeAListIsNoCandidate) {
  std::string folder = Make({{"NODELIST.100"}});
  ASSERT_EQ(mkdir((folder + "/NODELIST.240").c_str(), 0755), 0);
  EXPECT_EQ(ChooseList(folder).path, folder + "/NODELIST.100");
}

TEST_F(ChooseListTest, RefusalsSayWhy) {
  const std::string h355 = Header(1996, 12, 20), h362 = Header(1996, 12, 27),
                    h003 = Header(1997, 1, 3);
  const std::string d362 = DiffOf(h355, h362), d003 = DiffOf(h362, h003);
  struct Case {
    const char* what;
    std::vector<File> files;
    const char* typed;
    ListChoiceFault fault;
    const char* reason;
    const char* subject;  // within the folder
  };
  const Case cases[] = {
      {"lists of several names in the folder",
       {{"FSXNET.050"}, {"NODELIST.233"}, {"nodelist.Z26", "NODELIST.226"}, {"NODEDIFF.003", d003}},
       "",
       ListChoiceFault::kSeveralNames,
       "the folder holds lists of several names: FSXNET, NODELIST",
       ""},
      {"a folder without lists",
       {{"README.TXT"}},
       "",
       ListChoiceFault::kNoList,
       "no nodelist found in the folder",
       ""},
      {"a missing name with nothing beside it",
       {{"FSXNET.050"}},
       "NODELIST",
       ListChoiceFault::kNoList,
       "no such file or directory, nor any nodelist of that name",
       ""},
      {"a missing name in a missing folder",
       {},
       "gone/NODELIST",
       ListChoiceFault::kNoList,
       "no such file or directory, nor any nodelist of that name",
       ""},
      {"a diff without its list",
       {{"NODELIST.355", DatedList(1996, 12, 20)}, {"NODEDIFF.003", d003}},
       "",
       ListChoiceFault::kNoBaseList,
       "cannot be applied: the list it changes, NODELIST.362 of 1996-12-27, is not beside it",
       "NODEDIFF.003"},
      {"a diff without its list, named",
       {{"NODEDIFF.003", d003}},
       "NODEDIFF.003",
       ListChoiceFault::kNoBaseList,
       "cannot be applied: the list it changes, NODELIST.362 of 1996-12-27, is not beside it",
       "NODEDIFF.003"},
      {"a chain whose first list is missing names the diff that needs it",
       {{"NODEDIFF.362", d362}, {"NODEDIFF.003", d003}},
       "",
       ListChoiceFault::kNoBaseList,
       "cannot be applied: the list it changes, NODELIST.355 of 1996-12-20, is not beside it",
       "NODEDIFF.362"},
      {"diffs that change each other's lists in a loop, and no list",
       {{"NODEDIFF.003", d003}, {"NODEDIFF.362", DiffOf(h003, h362)}},
       "NODEDIFF.003",
       ListChoiceFault::kNoBaseList,
       "cannot be applied: the list it changes, NODELIST.362 of 1996-12-27, is not beside it",
       "NODEDIFF.003"},
      {"a diff without its list, through the list's name",
       {{"NODELIST.355", DatedList(1996, 12, 20)}, {"NODEDIFF.003", d003}},
       "NODELIST",
       ListChoiceFault::kNoBaseList,
       "cannot be applied: the list it changes, NODELIST.362 of 1996-12-27, is not beside it",
       "NODEDIFF.003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = Make(c.files);
    ChosenList chosen = ChooseList(*c.typed ? folder + "/" + c.typed : folder);
    EXPECT_EQ(chosen.fault, c.fault);
    EXPECT_EQ(chosen.reason, c.reason);
    EXPECT_EQ(chosen.subject, *c.subject ? folder + "/" + c.subject : "");
  }
}

// The list before the one a name means, by the same dates: what the changes
// since last week compare with.
TEST_F(ChooseListTest, TheListBeforeTheNewest) {
  const std::string h351 = Header(1996, 12, 13), h355 = Header(1996, 12, 20),
                    h362 = Header(1996, 12, 27), h003 = Header(1997, 1, 3);
  const std::string l351 = DatedList(1996, 12, 13), l355 = DatedList(1996, 12, 20),
                    l362 = DatedList(1996, 12, 27), l003 = DatedList(1997, 1, 3);
  const ChoiceCase cases[] = {
      {"a list and the diff that leads on from it",
       {{"nodelist.362", l362}, {"nodediff.003", DiffOf(h362, h003)}},
       "NODELIST",
       "nodelist.362"},
      {"... through the folder",
       {{"nodelist.362", l362}, {"nodediff.003", DiffOf(h362, h003)}},
       "",
       "nodelist.362"},
      {"... the diff named",
       {{"nodelist.362", l362}, {"nodediff.003", DiffOf(h362, h003)}},
       "nodediff.003",
       "nodelist.362"},
      {"a week missed: the list before is made by the diffs before the last",
       {{"NODELIST.355", l355},
        {"NODEDIFF.362", DiffOf(h355, h362)},
        {"NODEDIFF.003", DiffOf(h362, h003)}},
       "NODELIST",
       "NODELIST.355",
       {"NODEDIFF.362"}},
      {"a list and this week's archive",
       {{"NODELIST.362", l362}, {"NODELIST.Z03", "NODELIST.003"}},
       "NODELIST",
       "NODELIST.362"},
      {"... the archive named, FSXNET style, another network's lists beside it",
       {{"FSXNET.043", DatedList(2021, 2, 12)},
        {"FSXNET.Z50", "FSXNET.050"},
        {"OTHER.045", DatedList(2021, 2, 14)}},
       "FSXNET.Z50",
       "FSXNET.043"},
      {"this week's list and its archive are one week: the list before is last week's",
       {{"NODELIST.355", l355},
        {"NODELIST.362", l362},
        Archived("NODELIST.Z62", "NODELIST.362", l362)},
       "NODELIST",
       "NODELIST.355"},
      {"a list named: the one before it, not a newer one",
       {{"NODELIST.351", l351}, {"NODELIST.355", l355}, {"NODELIST.362", l362}},
       "NODELIST.355",
       "NODELIST.351"},
      {"a list named whose name holds no day number",
       {{"NODELIST.351", l351}, {"NODELIST.TXT", l355}},
       "NODELIST.TXT",
       "NODELIST.351"},
      {"a stray diff whose list is gone is passed over",
       {{"NODELIST.351", l351}, {"NODEDIFF.362", DiffOf(h355, h362)}, {"NODELIST.003", l003}},
       "NODELIST",
       "NODELIST.351"},
      {"a folder copied at once, across the year's turn: by day numbers, not names",
       {{"NODELIST.358"}, {"NODELIST.365"}, {"NODELIST.001"}},
       "",
       "NODELIST.365"},
      {"a year of weekly lists copied at once: the week before the newest", AYearOfWeeklyLists(),
       "", "NODELIST.226"},
      {"undated, received weekly: the one received before",
       {{"NODELIST.365", "", kWritten - 7 * kDay}, {"NODELIST.001", "", kWritten}},
       "NODELIST",
       "NODELIST.365"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = Make(c.files);
    ExpectChoice(ChoosePreviousList(*c.typed ? folder + "/" + c.typed : folder), folder, c);
  }
}

TEST_F(ChooseListTest, NoListBeforeTheNewestIsRefusedNamingIt) {
  struct Case {
    const char* what;
    std::vector<File> files;
    const char* typed;
    ListChoiceFault fault;
    const char* reason;
  };
  const Case cases[] = {
      {"one list",
       {{"NODELIST.362", DatedList(1996, 12, 27)}},
       "NODELIST",
       ListChoiceFault::kNoListBefore,
       "no list before NODELIST.362 of 1996-12-27 there to compare with"},
      {"one list and its archive",
       {{"NODELIST.362", DatedList(1996, 12, 27)},
        Archived("NODELIST.Z62", "NODELIST.362", DatedList(1996, 12, 27))},
       "",
       ListChoiceFault::kNoListBefore,
       "no list before NODELIST.362 of 1996-12-27 there to compare with"},
      {"the oldest named",
       {{"NODELIST.355", DatedList(1996, 12, 20)}, {"NODELIST.362", DatedList(1996, 12, 27)}},
       "NODELIST.355",
       ListChoiceFault::kNoListBefore,
       "no list before NODELIST.355 of 1996-12-20 there to compare with"},
      {"undated: its day number named",
       {{"NODELIST.233"}},
       "",
       ListChoiceFault::kNoListBefore,
       "no list before NODELIST.233, day 233 there to compare with"},
      {"lists of several names in the folder, as for the newest",
       {{"FSXNET.050"}, {"NODELIST.233"}},
       "",
       ListChoiceFault::kSeveralNames,
       "the folder holds lists of several names: FSXNET, NODELIST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = Make(c.files);
    ChosenList chosen = ChoosePreviousList(*c.typed ? folder + "/" + c.typed : folder);
    EXPECT_EQ(chosen.fault, c.fault);
    EXPECT_EQ(chosen.reason, c.reason);
  }
  ChosenList from_standard_input = ChoosePreviousList("-");
  EXPECT_EQ(from_standard_input.fault, ListChoiceFault::kNoListBefore);
  EXPECT_NE(from_standard_input.reason.find("--changes=OLD"), std::string::npos)
      << from_standard_input.reason;
}

TEST(ChooseListNameTest, StandardInputAndNamesTheReaderMustReportAreLeftAsTyped) {
  EXPECT_EQ(ChooseList("-").path, "-");
  // Not a folder on the way: the reader's open tells the user so.
  EXPECT_EQ(ChooseList("/dev/null/NODELIST").path, "/dev/null/NODELIST");
  EXPECT_EQ(ChooseList("/dev/null").path, "/dev/null");
}

}  // namespace
}  // namespace list_input
