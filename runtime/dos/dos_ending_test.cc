// The DOS target's start-up and endings, each run in a death-test child with
// standard output and standard error sent to files that the test then reads.
// This file is built with the stack check's entry hook, like the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <string>

#include "runtime/common/caller_address.h"
#include "runtime/dos/int21.h"
#include "runtime/dos_os2/exit_handler.h"
#include "runtime/dos_os2/image_offset.h"
#include "runtime/runtime.h"
#include "runtime/testing/child_run.h"
#include "runtime/testing/processor_faults.h"

namespace {

constexpr uint8_t kSavedInterrupts[19] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34,
                                          0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B,
                                          0x3C, 0x3D, 0x3E, 0x3F, 0x75};
InterruptVector vectors_before[19];

void Note(const char* text) { (void)!write(2, text, std::char_traits<char>::length(text)); }

void SentinelSignal(int) {}

// At function 4Ch: every vector holds what it held before the start-up, the
// two that are signals included.
void CheckVectorsAtTerminate(uint8_t /*status*/) {
  bool restored = true;
  for (int i = 0; i < 19; ++i) {
    if (DosGetVector(kSavedInterrupts[i]) != vectors_before[i]) {
      char line[40];
      std::snprintf(line, sizeof line, "vector %02X not restored\n", kSavedInterrupts[i]);
      Note(line);
      restored = false;
    }
  }
  for (int signal : {SIGFPE, SIGINT}) {
    struct sigaction action;
    sigaction(signal, nullptr, &action);
    if (action.sa_handler != SentinelSignal) {
      Note(signal == SIGFPE ? "SIGFPE not restored\n" : "SIGINT not restored\n");
      restored = false;
    }
  }
  if (restored) Note("vectors restored\n");
}

void NoteExit() { Note("exit handler\n"); }

// Puts the earlier handler back, then fails inside the ending.
void FailingExitHandler() {
  Note("failing exit handler\n");
  ExitHandler = NoteExit;
  EndWithFailure(7, CALLER_ADDRESS());
}

// The ending cases. Each fails, where it has an address, inside its own code.
__attribute__((noinline)) void EndNormally() { EndProgram(0); }
__attribute__((noinline)) void EndWithStatus4() { EndProgram(4); }
__attribute__((noinline)) void EndWithWideStatus() { EndProgram(0x106); }
__attribute__((noinline)) void FailWithCode6() {
  EndWithFailure(6, reinterpret_cast<const void*>(&FailWithCode6));
}
__attribute__((noinline)) void FailCheckedOpen() {
  TextFile missing;
  AssignName(missing, "no-such-file");
  OpenForReading(missing);
  CheckIO();
}
__attribute__((noinline)) void SendDivisionSignal() { raise(SIGFPE); }
__attribute__((noinline)) void SendBreak() { raise(SIGINT); }
__attribute__((noinline)) void CallOverlayInterrupt() {
  reinterpret_cast<InterruptRoutine>(DosGetVector(0x3F))(CALLER_ADDRESS());
}
__attribute__((noinline)) void UseOverlay() { CallOverlayInterrupt(); }
__attribute__((noinline)) void FailInExitHandler() {
  ExitHandler = FailingExitHandler;
  EndProgram(3);
}

struct EndingCase {
  const char* name;
  void (*end)();
  int status;
  const char* report_code;   // the report's three digits, or null for no report
  const void* charged_to;    // the procedure whose code the address lies in, or null
  const char* exit_notes;    // what the exit handlers note on standard error
  const void* at = nullptr;  // the address the report names exactly, or null
};

class DosEnding : public ChildRunTest {
 protected:
  // In the child: both output streams to files, sentinels in the vectors and
  // the signals, the start-up, a line left in standard output's buffer.
  void StartChild() {
    SendToFile(1, "stdout");
    SendToFile(2, "stderr");
    struct sigaction sentinel = {};
    sentinel.sa_handler = SentinelSignal;
    sigaction(SIGFPE, &sentinel, nullptr);
    sigaction(SIGINT, &sentinel, nullptr);
    for (int i = 0; i < 19; ++i) {
      if (kSavedInterrupts[i] != 0x00 && kSavedInterrupts[i] != 0x23) {
        DosSetVector(kSavedInterrupts[i], 0x5000 + kSavedInterrupts[i]);
      }
      vectors_before[i] = DosGetVector(kSavedInterrupts[i]);
    }
    DosSetTerminateObserver(CheckVectorsAtTerminate);
    StartUp(0, nullptr);
    ExitHandler = NoteExit;
    WriteText(StandardOutput, "buffered");
  }
};

TEST_F(DosEnding, EveryEndingRestoresTheVectorsAndReportsOnStandardOutput) {
  const EndingCase cases[] = {
      {"EndProgram 0", EndNormally, 0, nullptr, nullptr, "exit handler\n"},
      {"EndProgram 4", EndWithStatus4, 4, nullptr, nullptr, "exit handler\n"},
      {"low 8 bits of the status", EndWithWideStatus, 6, nullptr, nullptr, "exit handler\n"},
      {"EndWithFailure", FailWithCode6, 6, "006", nullptr, "exit handler\n",
       reinterpret_cast<const void*>(&FailWithCode6)},
      {"failed check", FailCheckedOpen, 2, "002", reinterpret_cast<const void*>(&FailCheckedOpen),
       "exit handler\n"},
      {"division error", DivideByZero, 200, "200", reinterpret_cast<const void*>(&DivideByZero),
       "exit handler\n"},
      {"SIGFPE sent", SendDivisionSignal, 200, "200", nullptr, "exit handler\n"},
      {"break", SendBreak, 255, nullptr, nullptr, "exit handler\n"},
      {"overlay call", UseOverlay, 208, "208", reinterpret_cast<const void*>(&UseOverlay),
       "exit handler\n"},
      {"stack overflow", OverflowStack, 202, "202", reinterpret_cast<const void*>(&Recurse),
       "exit handler\n"},
      {"failure in an exit handler", FailInExitHandler, 7, "007", nullptr,
       "failing exit handler\nexit handler\n"},
  };
  const std::regex report("Runtime error ([0-9]{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n");
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT((StartChild(), c.end()), testing::ExitedWithCode(c.status), "");
    EXPECT_EQ(ReadAll(Path("stderr")), std::string(c.exit_notes) + "vectors restored\n");

    // The buffer is written out by the ending, and the report comes after it.
    const std::string out = ReadAll(Path("stdout"));
    ASSERT_EQ(out.substr(0, 8), "buffered");
    const std::string rest = out.substr(8);
    if (c.report_code == nullptr) {
      EXPECT_EQ(rest, "");
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(rest, m, report)) << rest;
    EXPECT_EQ(m[1].str(), c.report_code);
    if (c.at != nullptr) {
      // Counted from the image's first paragraph, the paragraph after the
      // program segment prefix: a segment for every 64 KB of the image, 16
      // bits of it (a sanitizer build's image passes 1 MB).
      const uint32_t offset = ImageOffset(c.at);
      char expected[16];
      std::snprintf(expected, sizeof expected, "%04X:%04X", ((offset >> 16) * 0x1000) & 0xFFFF,
                    offset & 0xFFFF);
      EXPECT_EQ(m[2].str() + ":" + m[3].str(), expected);
    }
    // Segment and offset reach 1 MB of the image, as in real mode.
    const uint32_t address =
        (std::stoul(m[2].str(), nullptr, 16) * 16 + std::stoul(m[3].str(), nullptr, 16)) & 0xFFFFF;
    EXPECT_NE(address, 0u);
    if (c.charged_to != nullptr) {
      const uint32_t start = ImageOffset(c.charged_to) & 0xFFFFF;
      EXPECT_GT(address, start);
      // Within the procedure it is charged to (sanitizer builds make procedures larger).
      EXPECT_LT(address, start + 0x1000);
    }
  }
}

// The critical-error handler makes the call fail with 150 plus DOS's number, or
// 65535 for a function below 39h, and asks nothing.
TEST_F(DosEnding, CriticalErrorsFailTheCall) {
  auto check = [this] {
    StartChild();
    int broken[2];
    if (pipe(broken) != 0) _exit(99);
    close(broken[0]);
    DosResult write_fault = DosWriteFile(static_cast<uint16_t>(broken[1]), "x", 1);
    auto handler = reinterpret_cast<CriticalErrorHandler>(DosGetVector(0x24));
    char results[40];
    std::snprintf(results, sizeof results, "%d %u %u %u\n", write_fault.carry, write_fault.ax,
                  handler(0x02, 0x3D), handler(0x02, 0x36));
    Note(results);
    EndProgram(0);
  };
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadAll(Path("stderr")), "1 160 152 65535\nexit handler\nvectors restored\n");
  EXPECT_EQ(ReadAll(Path("stdout")), "buffered");
}

}  // namespace
