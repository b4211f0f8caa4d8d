// The driver and the extraction run over an in-memory platform, with a fault
// injected at every byte: a read of the nodelist that fails from there on, a
// disk that is full from there on, a standard output that is full from there
// on. Whatever the place, the run reports the failure (or, where the target
// cannot know of it, finishes the information file), leaves no incomplete
// information file behind, never changes the nodelist, and closes what it
// opened.
#include <gtest/gtest.h>

#include <string>

#include "tests/faults/memory_runtime.h"

namespace {

using memory::Target;

const char* const kNames[] = {"Dos", "Os2", "Win32"};

std::string Nodelist() {
  std::string data = ";A a nodelist that spans some buffers\r\n";
  for (int zone = 1; zone <= 4; ++zone) {
    data += "Zone," + std::to_string(zone) + ",Zone_" + std::to_string(zone) + "_of_the_Test_Network,Place,x\r\n";
    data += "Region," + std::to_string(zone * 10) + ",Some_Region,Town,x\r\n";
    for (int host = 1; host <= 5; ++host) {
      data += "Host," + std::to_string(host * 100) + ",Some_Net,Some_City,Sysop,-Unpublished-,300,CM\r\n";
    }
  }
  return data + "\x1a";
}

class ExtractFaults : public testing::TestWithParam<Target> {
 protected:
  // A run of `words` over the nodelist with `faults`; checks what every run
  // keeps and returns the ending.
  memory::Ending Run(const std::string& words, const memory::Faults& faults, memory::World* out = nullptr) {
    memory::World world;
    world.files["nl"].bytes = nodelist_;
    world.faults = faults;
    memory::Ending ending = memory::Run(GetParam(), world, words);
    EXPECT_FALSE(ending.run_time_failure);
    EXPECT_EQ(world.files["nl"].bytes, nodelist_) << "the nodelist changed";
    EXPECT_EQ(world.open_handles, 0) << "a file was left open";
    EXPECT_EQ(world.buffers_out, 0) << "a transfer buffer was not given back";
    if (ending.status != 0) {
      EXPECT_EQ(world.files.count("out"), 0u) << "a failing run left its output";
    }
    if (out != nullptr) *out = world;
    return ending;
  }

  std::string Message(const std::string& text, int status) const {
    std::string line = text + "\r\n";
    if (GetParam() == Target::kWin32) line += "Morvane Runtime error " + std::to_string(status) + "\r\n";
    return line;
  }

  const std::string nodelist_ = Nodelist();
};

TEST_P(ExtractFaults, ReadFailingAtAnyByteIsReported) {
  memory::World clean;
  ASSERT_EQ(Run("nl out", {}, &clean).status, 0);
  ASSERT_EQ(std::count(clean.files["out"].bytes.begin(), clean.files["out"].bytes.end(), '\n'), 28);
  // The last byte is the end mark: nothing after it is ever read.
  for (size_t at = 0; at < nodelist_.size(); ++at) {
    SCOPED_TRACE("read fails at byte " + std::to_string(at));
    memory::Faults faults;
    faults.read_fails_at = at;
    memory::World world;
    memory::Ending ending = Run("nl out", faults, &world);
    ASSERT_TRUE(world.read_fault_met);
    ASSERT_EQ(ending.status, 3);
    ASSERT_EQ(world.stdout_bytes, Message("Could not read input file", 3));
  }
}

TEST_P(ExtractFaults, ReadFailingInSmallPiecesIsReportedToo) {
  memory::Faults faults;
  faults.read_chunk = 7;
  faults.read_fails_at = nodelist_.size() / 2;
  EXPECT_EQ(Run("nl out /R", faults).status, 3);
}

TEST_P(ExtractFaults, DiskFillingAtAnyByteIsReported) {
  memory::World clean;
  ASSERT_EQ(Run("nl out", {}, &clean).status, 0);
  const std::string& full = clean.files["out"].bytes;
  for (size_t space = 0; space <= full.size(); ++space) {
    SCOPED_TRACE("the disk takes " + std::to_string(space) + " bytes");
    memory::Faults faults;
    faults.disk_space = space;
    memory::World world;
    memory::Ending ending = Run("nl out", faults, &world);
    if (space == full.size()) {
      ASSERT_EQ(ending.status, 0);
      ASSERT_EQ(world.files["out"].bytes, full);
    } else {
      ASSERT_EQ(ending.status, 5);
      ASSERT_EQ(world.stdout_bytes, Message("Could not write output file", 5));
    }
  }
}

// The existing file that /O replaces is gone after a failed run, never left
// half-written.
TEST_P(ExtractFaults, DiskFillingOverAnOldFileLeavesNoHalfFile) {
  memory::World world;
  world.files["nl"].bytes = nodelist_;
  world.files["out"].bytes = "an older information file\r\n";
  world.faults.disk_space = 300;
  EXPECT_EQ(memory::Run(GetParam(), world, "nl out /O").status, 5);
  EXPECT_EQ(world.files.count("out"), 0u);
}

// Zones only: the zone echo meets a full standard output (a disk file on DOS
// and OS/2). A short write of the echo during the run is reported there (the
// message is lost with the rest of the output); the last piece of the echo
// goes out only at the ending, after the status is chosen, so a failure of
// that piece cannot change it. Windows' console writer reports nothing, so
// there the run always completes.
TEST_P(ExtractFaults, StandardOutputFillingDuringTheZoneEcho) {
  memory::World clean;
  ASSERT_EQ(Run("nl out /Z", {}, &clean).status, 0);
  const std::string& echo = clean.stdout_bytes;
  ASSERT_EQ(echo.substr(0, 40), "1:? - Zone 1 of the Test Network\r\n2:? - ");
  ASSERT_GT(echo.size(), 128u);
  for (size_t space = 0; space <= echo.size(); ++space) {
    SCOPED_TRACE("standard output takes " + std::to_string(space) + " bytes");
    memory::Faults faults;
    faults.stdout_space = space;
    memory::World world;
    memory::Ending ending = Run("nl out /Z", faults, &world);
    ASSERT_EQ(world.stdout_bytes, echo.substr(0, space));
    bool written_out_during_the_run = space < 128;
    if (GetParam() != Target::kWin32 && written_out_during_the_run) {
      ASSERT_EQ(ending.status, 5);
    } else if (GetParam() == Target::kWin32 || space == echo.size()) {
      ASSERT_EQ(ending.status, 0);
    }
    if (ending.status == 0) {
      ASSERT_EQ(world.files["out"].bytes, clean.files["out"].bytes);
    }
  }
}

// A read that fails inside the Boss line, once its keyword has been read: the
// run still refuses the point list with its message, and deletes its file.
TEST_P(ExtractFaults, ReadFailingInsideTheBossLine) {
  const std::string boss = "Zone,1,A,B,\r\nHost,2,C,D,\r\nBoss,1:2/3\r\n,1,Point,Here,\r\n";
  const size_t keyword_read = boss.find("Boss") + 4;
  for (size_t at = keyword_read; at <= boss.find(",1,Point"); ++at) {
    SCOPED_TRACE("read fails at byte " + std::to_string(at));
    memory::World world;
    world.files["nl"].bytes = boss;
    world.faults.read_fails_at = at;
    memory::Ending ending = memory::Run(GetParam(), world, "nl out");
    EXPECT_EQ(ending.status, 6);
    EXPECT_EQ(world.stdout_bytes, Message("Error: This is a point list!", 6));
    EXPECT_EQ(world.files.count("out"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(AllTargets, ExtractFaults, testing::Values(Target::kDos, Target::kOs2, Target::kWin32),
                         [](const testing::TestParamInfo<Target>& info) {
                           return kNames[static_cast<int>(info.param)];
                         });

}  // namespace
