// The whole program in process, over the edition's real runtime and stand-in
// and the in-memory host, with a fault at every step: the n-th open, create,
// read, write, sync, rename, close, delete or memory request of a run fails,
// for every n that a run without faults reaches. Whatever the place, the run
// ends with a status of its own, the nodelist is unchanged, the information
// file's name holds the old file (or none) or the complete new one, no
// temporary file stays, and what was opened is closed. Built once for every
// target and the native edition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/testing/memory_host.h"
#include "runtime/common/text_layer.h"
#include "runtime/runtime.h"

namespace {

using memory::Operation;

// Chosen by the edition this program was built for, never by the policy under test.
bool Windows() { return std::string(GRENLIX_TEST_EDITION) == "win32"; }
// The native edition: its options and messages (on standard error,
// "grenlix: " and the file first), its line end on the console.
bool Native() { return std::string(GRENLIX_TEST_EDITION) == "native"; }
std::string Overwrite() { return Native() ? "-o" : "/O"; }
std::string Zones() { return Native() ? "-z" : "/Z"; }
std::string ConsoleLineEnd() { return Native() ? "\n" : "\r\n"; }
const char* Messages() { return Native() ? memory::kStandardError : memory::kStandardOutput; }

std::string Nodelist() {
  std::string data = ";A a nodelist that spans some buffers\r\n";
  for (int zone = 1; zone <= 4; ++zone) {
    data += "Zone," + std::to_string(zone) + ",Zone_" + std::to_string(zone) +
            "_of_the_Test_Network,Place,x\r\n";
    data += "Region," + std::to_string(zone * 10) + ",Some_Region,Town,x\r\n";
    for (int host = 1; host <= 5; ++host) {
      data += "Host," + std::to_string(host * 100) +
              ",Some_Net,Some_City,Sysop,-Unpublished-,300,CM\r\n";
    }
  }
  return data + "\x1a";
}

const std::string kNodelist = Nodelist();
const std::string kPointList = "Zone,1,A,B,\r\nHost,2,C,D,\r\nBoss,1:2/3\r\n,1,Point,Here,\r\n";
const std::string kOld = "an older information file\r\n";

// The targets' line, followed on Windows by the termination line, or the
// native edition's diagnostic.
std::string Message(const std::string& text, const std::string& native, int status) {
  if (Native()) return "grenlix: " + native + "\n";
  std::string line = text + "\r\n";
  if (Windows() && status != 0) line += "Morvane Runtime error " + std::to_string(status) + "\r\n";
  return line;
}

struct Scenario {
  const char* name;
  std::vector<std::string> words;  // after the program's name
  const std::string* nodelist;
  bool old_file;
};

const Scenario kScenarios[] = {
    {"new file", {"nl", "out"}, &kNodelist, false},
    {"overwriting", {"nl", "out", Overwrite()}, &kNodelist, true},
    {"zone echo", {"nl", "out", Zones(), Overwrite()}, &kNodelist, true},
    {"point list over an old file", {"nl", "out", Overwrite()}, &kPointList, true},
};

memory::World WorldFor(const Scenario& s) {
  memory::World world;
  world.files["nl"].bytes = *s.nodelist;
  if (s.old_file) world.files["out"].bytes = kOld;
  return world;
}

memory::Ending RunWords(memory::World& world, const std::vector<std::string>& words) {
  std::vector<std::string> arguments = {"grenlix"};
  arguments.insert(arguments.end(), words.begin(), words.end());
  return memory::RunProgram(world, arguments, RunDriver);
}

// What every run keeps, whatever it met.
void CheckNothingLost(const memory::World& world, const memory::Ending& ending,
                      const std::string& nodelist, const std::string* old_bytes,
                      const std::string& complete) {
  EXPECT_EQ(world.Bytes("nl"), nodelist) << "the nodelist changed";
  // The run closes what it opened on every ending of its own; after a failure
  // report the system closes what is left.
  if (ending.status <= 6) {
    EXPECT_EQ(world.open_at_ending, 0) << "a file was left open";
  }
  std::vector<std::string> names = {"nl"};
  const bool out_there = world.files.count("out") != 0;
  if (out_there) names.push_back("out");
  EXPECT_EQ(world.Names(), names) << "a temporary file was left";
  if (ending.status == 0) {
    EXPECT_TRUE(out_there && world.Bytes("out") == complete)
        << "a run that succeeded left no complete file";
  } else if (old_bytes != nullptr) {
    EXPECT_EQ(world.Bytes("out"), *old_bytes) << "a failing run changed the old file";
  } else {
    EXPECT_FALSE(out_there) << "a failing run left a file";
  }
}

// The fault that the n-th call of each operation meets.
host::Fault FaultOf(Operation operation) {
  switch (operation) {
    case Operation::kRead: return host::Fault::kReadFault;
    case Operation::kWrite:
    case Operation::kSync:
    case Operation::kPlace:
    case Operation::kClose: return host::Fault::kWriteFault;
    default: return host::Fault::kAccessDenied;
  }
}

TEST(ProgramFaults, AFaultAtEveryStepLosesNothing) {
  for (const Scenario& s : kScenarios) {
    memory::World clean = WorldFor(s);
    const memory::Ending clean_ending = RunWords(clean, s.words);
    const std::string complete = clean.Bytes("out");
    for (int kind = 0; kind < memory::kOperations; ++kind) {
      const auto operation = static_cast<Operation>(kind);
      for (int64_t n = 1; n <= clean.counts[kind]; ++n) {
        SCOPED_TRACE(std::string(s.name) + ": operation " + std::to_string(kind) +
                     " fails at call " + std::to_string(n));
        memory::World world = WorldFor(s);
        world.failures.push_back({operation, n, FaultOf(operation)});
        const memory::Ending ending = RunWords(world, s.words);
        // A failure of the runtime itself (Windows, memory refused) reports
        // and ends with its failure code; everything else with a status of
        // the program's own, the clean run's where the fault changes nothing.
        if (!(Windows() && operation == Operation::kMemory)) {
          EXPECT_LE(ending.status, 6);
        }
        CheckNothingLost(world, ending, *s.nodelist, s.old_file ? &kOld : nullptr,
                         clean_ending.status == 0 ? complete : std::string());
        // What the program could not see does not change what it wrote: the
        // zone echo on DOS and OS/2 is whole when the run succeeds.
        if (ending.status == 0 && !Windows()) {
          EXPECT_EQ(world.Bytes(memory::kStandardOutput), clean.Bytes(memory::kStandardOutput));
        }
        // Natively, a run that succeeded has nothing to warn of: the list
        // states no CRC, and no fault is passed over in silence or in words.
        if (ending.status == 0 && Native()) {
          EXPECT_EQ(world.Bytes(memory::kStandardError), "");
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(ProgramFaults, ReadFailingAtAnyByteIsReported) {
  memory::World clean;
  clean.files["nl"].bytes = kNodelist;
  ASSERT_EQ(RunWords(clean, {"nl", "out"}).status, 0);
  // The last byte is the end mark: nothing after it is ever read.
  for (size_t at = 0; at + 1 < kNodelist.size(); ++at) {
    SCOPED_TRACE("read fails at byte " + std::to_string(at));
    for (uint32_t piece : {0u, 7u}) {
      memory::World world;
      world.files["nl"].bytes = kNodelist;
      world.read_fails_at = at;
      world.read_piece = piece;
      const memory::Ending ending = RunWords(world, {"nl", "out"});
      ASSERT_EQ(ending.status, 3);
      // The native edition tells a list from an archive by its first bytes: a failure
      // before any came is met by the opening.
      const std::string native = at == 0 ? "nl: cannot open the nodelist: input/output error"
                                         : "nl: cannot read the nodelist: input/output error";
      ASSERT_EQ(world.Bytes(Messages()), Message("Could not read input file", native, 3));
      CheckNothingLost(world, ending, kNodelist, nullptr, "");
    }
  }
}

TEST(ProgramFaults, DiskFillingAtAnyByteIsReported) {
  memory::World clean;
  clean.files["nl"].bytes = kNodelist;
  ASSERT_EQ(RunWords(clean, {"nl", "out", Overwrite()}).status, 0);
  const std::string& full = clean.Bytes("out");
  for (size_t space = 0; space <= full.size(); ++space) {
    SCOPED_TRACE("the disk takes " + std::to_string(space) + " bytes");
    memory::World world;
    world.files["nl"].bytes = kNodelist;
    world.files["out"].bytes = kOld;
    world.disk_space = space;
    const memory::Ending ending = RunWords(world, {"nl", "out", Overwrite()});
    if (space == full.size()) {
      ASSERT_EQ(ending.status, 0);
    } else {
      ASSERT_EQ(ending.status, 5);
      ASSERT_EQ(world.Bytes(Messages()),
                Message("Could not write output file",
                        "out: cannot write the information file: no space left on device", 5));
    }
    CheckNothingLost(world, ending, kNodelist, &kOld, full);
  }
}

// Zones only: the zone echo meets a full standard output (a disk file). On
// DOS and OS/2 every lost byte of it fails the run, the last piece too, which
// is written out before the information file is put in place; the message is
// lost with the rest of the output. Windows' console writer reports nothing,
// so there the run always completes.
TEST(ProgramFaults, StandardOutputFillingDuringTheZoneEcho) {
  memory::World clean;
  clean.files["nl"].bytes = kNodelist;
  ASSERT_EQ(RunWords(clean, {"nl", "out", Zones()}).status, 0);
  const std::string echo = clean.Bytes(memory::kStandardOutput);
  const std::string first = "1:? - Zone 1 of the Test Network" + ConsoleLineEnd() + "2:? - ";
  ASSERT_EQ(echo.substr(0, first.size()), first);
  for (size_t space = 0; space <= echo.size(); ++space) {
    SCOPED_TRACE("standard output takes " + std::to_string(space) + " bytes");
    memory::World world;
    world.files["nl"].bytes = kNodelist;
    world.files[memory::kStandardOutput].kind = memory::FileKind::kRegular;
    world.stdout_space = space;
    const memory::Ending ending = RunWords(world, {"nl", "out", Zones()});
    ASSERT_EQ(world.Bytes(memory::kStandardOutput), echo.substr(0, space));
    ASSERT_EQ(ending.status, Windows() || space == echo.size() ? 0 : 5);
    CheckNothingLost(world, ending, kNodelist, nullptr, clean.Bytes("out"));
  }
}

// Natively the list's CRC is checked beside the reading. Where a write fails
// before the reading reaches the list's end (here it could not even read
// it all), the list is not judged by a CRC of the part read: the run fails
// for the write.
TEST(ProgramFaults, AListCutShortIsNotJudgedByItsCrc) {
  if (!Native()) GTEST_SKIP() << "only the native edition checks a list's CRC";
  const std::string list =
      ";A Test Nodelist for Monday, February 9, 2026 -- Day number 040 : 31877\r\n" +
      kNodelist.substr(kNodelist.find("\r\n") + 2);
  const std::vector<std::string> words = {"nl", "out", Zones(), "--strict"};
  memory::World clean;
  clean.files["nl"].bytes = list;
  ASSERT_EQ(RunWords(clean, words).status, 7) << "the CRC stated is not the list's";
  memory::World world;
  world.files["nl"].bytes = list;
  world.read_fails_at = list.size() - 20;
  world.files[memory::kStandardOutput].kind = memory::FileKind::kRegular;
  world.stdout_space = 10;
  const memory::Ending ending = RunWords(world, words);
  EXPECT_EQ(ending.status, 5);
  EXPECT_EQ(world.Bytes(memory::kStandardError).find("CRC"), std::string::npos)
      << world.Bytes(memory::kStandardError);
  CheckNothingLost(world, ending, list, nullptr, "");
}

// A read that fails inside the Boss line, once its keyword has been read: the
// run still refuses the point list with its message, and drops its file.
TEST(ProgramFaults, ReadFailingInsideTheBossLine) {
  const size_t keyword_read = kPointList.find("Boss") + 4;
  for (size_t at = keyword_read; at <= kPointList.find(",1,Point"); ++at) {
    SCOPED_TRACE("read fails at byte " + std::to_string(at));
    memory::World world;
    world.files["nl"].bytes = kPointList;
    world.read_fails_at = at;
    const memory::Ending ending = RunWords(world, {"nl", "out"});
    EXPECT_EQ(ending.status, 6);
    EXPECT_EQ(world.Bytes(Messages()),
              Message("Error: This is a point list!", "nl: is a point list, not a nodelist", 6));
    CheckNothingLost(world, ending, kPointList, nullptr, "");
  }
}

// Another program makes the information file while the run goes on: without
// /O it is kept, and the run ends as if the file had been there from the start.
TEST(ProgramFaults, AFileMadeMeanwhileIsKeptWithoutOverwriting) {
  const std::string theirs = "somebody else's file\r\n";
  for (Operation before : {Operation::kCreate, Operation::kPlace}) {
    SCOPED_TRACE(before == Operation::kCreate ? "made before the creation"
                                              : "made before the commit");
    memory::World world;
    world.files["nl"].bytes = kNodelist;
    world.appearances.push_back({before, 1, "out", theirs});
    const memory::Ending ending = RunWords(world, {"nl", "out"});
    EXPECT_EQ(ending.status, 4);
    EXPECT_EQ(world.Bytes(Messages()),
              Message("Output file already exists", "out: exists already (-o replaces it)", 4));
    CheckNothingLost(world, ending, kNodelist, &theirs, "");
  }

  memory::World clean;
  clean.files["nl"].bytes = kNodelist;
  ASSERT_EQ(RunWords(clean, {"nl", "out"}).status, 0);
  memory::World world;
  world.files["nl"].bytes = kNodelist;
  world.appearances.push_back({Operation::kPlace, 1, "out", theirs});
  const memory::Ending ending = RunWords(world, {"nl", "out", Overwrite()});
  EXPECT_EQ(ending.status, 0);
  CheckNothingLost(world, ending, kNodelist, &theirs, clean.Bytes("out"));
}

}  // namespace
