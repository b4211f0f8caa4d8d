// Which file a typed name means: the newest weekly or daily list in a folder
// or beside a name without a day number, across the year's turn.
#include "runtime/native/newest_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "runtime/native/test_files.h"

namespace native {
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
      {{1, 184}, 366, 184},  // both gaps 183: the higher day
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
      {"NODELIST.233", 233}, {"FSXNET.050", 50}, {"lists/nodelist.001", 1}, {"N.366", 366},
      {"NODELIST.000", 0},   {"NODELIST.367", 0}, {"NODELIST.Z33", 0},       {"NODELIST.23", 0},
      {"NODELIST.2333", 0},  {"233", 0},          {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DayNumberOfName(c.name), c.day) << c.name;
}

struct File {
  File(const char* name, const char* member = "", long modified = 1700000000)
      : name(name), member(member), modified(modified) {}
  std::string name;
  // Empty: a plain list; otherwise a ZIP holding one member of this name.
  std::string member;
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
      WriteFile(path, file.member.empty() ? ";A list\r\n" : Zip({{file.member, ";A list\r\n"}}));
      struct timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
      EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    return folder;
  }

  int cases_ = 0;
};

struct ChoiceCase {
  const char* what;
  std::vector<File> files;
  const char* typed;   // within the folder; "" for the folder itself
  const char* chosen;  // within the folder
  int day;
};

TEST_F(ChooseListTest, TheNewestListIsChosen) {
  const ChoiceCase cases[] = {
      {"a folder across the year's turn",
       {{"NODELIST.358"}, {"NODELIST.365"}, {"NODELIST.001"}, {"README.TXT"}}, "", "NODELIST.001", 1},
      {"a missing name finds lists of its name beside it, any case",
       {{"nodelist.226"}, {"NODELIST.233"}, {"NODELIST.Z40", "NODELIST.240"}, {"OTHER.300"}},
       "NODELIST", "NODELIST.Z40", 240},
      {"an archive's day is its member's",
       {{"NODELIST.240"}, {"NODELIST.Z33", "NODELIST.247"}}, "NODELIST", "NODELIST.Z33", 247},
      {"a plain list before an archive of the same day",
       {{"NODELIST.Z33", "NODELIST.233"}, {"NODELIST.233", "", 1600000000}}, "NODELIST", "NODELIST.233", 233},
      {"an archive without a day inside, placed near the plain lists",
       {{"NODELIST.226"}, {"NODELIST.Z40", "nodelist.txt"}, {"NODELIST.Z19", "nodelist.txt"}}, "", "NODELIST.Z40",
       240},
      {"... near the newest of them, not the first",
       {{"NODELIST.100"}, {"NODELIST.190"}, {"NODELIST.Z30", "nodelist.txt"}}, "", "NODELIST.Z30", 230},
      {"two digits across the year's turn",
       {{"NODELIST.365"}, {"NODELIST.358"}, {"NODELIST.A02", "nodelist.txt"}}, "", "NODELIST.A02", 2},
      {"archives alone, by their two digits",
       {{"NODELIST.Z95", "list.txt"}, {"NODELIST.Z02", "list.txt"}, {"NODELIST.Z88", "list.txt"}}, "",
       "NODELIST.Z02", 0},
      {"the same day twice: the newer file",
       {{"NODELIST.233", "", 1700000000}, {"nodelist.233", "", 1700000500}}, "", "nodelist.233", 233},
      {"the same day twice, the other way round",
       {{"NODELIST.233", "", 1700000500}, {"nodelist.233", "", 1700000000}}, "", "NODELIST.233", 233},
      {"names that only look like lists are passed over",
       {{"NODELIST.TXT"}, {"NODELIST.000"}, {"NODELIST.367"}, {"NODELIST.Z4"}, {"NODELIST.100"}}, "",
       "NODELIST.100", 100},
      {"an existing file is read as it is", {{"NODELIST.100"}, {"NODELIST.200"}}, "NODELIST.100", "NODELIST.100", 0},
      {"an existing file without a day number too", {{"NODELIST"}, {"NODELIST.200"}}, "NODELIST", "NODELIST", 0},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = Make(c.files);
    ChosenList chosen = ChooseList(*c.typed ? folder + "/" + c.typed : folder);
    ASSERT_TRUE(chosen.ok()) << chosen.reason;
    EXPECT_EQ(chosen.path, folder + "/" + c.chosen);
    EXPECT_EQ(chosen.day, c.day);
  }
}

TEST_F(ChooseListTest, AFolderEntryNamedLikeAListIsNoCandidate) {
  std::string folder = Make({{"NODELIST.100"}});
  ASSERT_EQ(mkdir((folder + "/NODELIST.240").c_str(), 0755), 0);
  EXPECT_EQ(ChooseList(folder).path, folder + "/NODELIST.100");
}

TEST_F(ChooseListTest, RefusalsSayWhy) {
  struct Case {
    const char* what;
    std::vector<File> files;
    const char* typed;
    ListChoiceFault fault;
    const char* reason;
  };
  const Case cases[] = {
      {"lists of several names in the folder",
       {{"FSXNET.050"}, {"NODELIST.233"}, {"nodelist.Z26", "NODELIST.226"}}, "", ListChoiceFault::kSeveralNames,
       "the folder holds lists of several names: FSXNET, NODELIST"},
      {"a folder without lists", {{"README.TXT"}}, "", ListChoiceFault::kNoList, "no nodelist found in the folder"},
      {"a missing name with nothing beside it", {{"FSXNET.050"}}, "NODELIST", ListChoiceFault::kNoList,
       "no such file or directory, nor any nodelist of that name"},
      {"a missing name in a missing folder", {}, "gone/NODELIST", ListChoiceFault::kNoList,
       "no such file or directory, nor any nodelist of that name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = Make(c.files);
    ChosenList chosen = ChooseList(*c.typed ? folder + "/" + c.typed : folder);
    EXPECT_EQ(chosen.fault, c.fault);
    EXPECT_EQ(chosen.reason, c.reason);
  }
}

TEST(ChooseListNameTest, StandardInputAndNamesTheReaderMustReportAreLeftAsTyped) {
  EXPECT_EQ(ChooseList("-").path, "-");
  // Not a folder on the way: the reader's open tells the user so.
  EXPECT_EQ(ChooseList("/dev/null/NODELIST").path, "/dev/null/NODELIST");
  EXPECT_EQ(ChooseList("/dev/null").path, "/dev/null");
}

}  // namespace
}  // namespace native
