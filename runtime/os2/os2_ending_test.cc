// The OS/2 target's start-up, endings and exceptions, each run in a death-test
// child with standard output and standard error sent to files that the test
// then reads. This file is built with the stack check's entry hook, like the
// program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "runtime/common/caller_address.h"
#include "runtime/dos_os2/exit_handler.h"
#include "runtime/dos_os2/image_offset.h"
#include "runtime/runtime.h"
#include "runtime/testing/child_run.h"
#include "runtime/testing/processor_faults.h"

namespace {

void Note(const char* text) { (void)!write(2, text, std::char_traits<char>::length(text)); }

// Put into the slot after the start-up's closer, which it puts back.
ExitProcedure closer = nullptr;
void NoteExit() {
  Note("exit handler\n");
  ExitHandler = closer;
}

void FailingExitHandler() {
  Note("failing exit handler\n");
  ExitHandler = NoteExit;
  EndWithFailure(7, CALLER_ADDRESS());
}

PROCESSOR_FAULT void FaultingExitHandler() {
  Note("faulting exit handler\n");
  ExitHandler = NoteExit;
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

__attribute__((noinline)) void EndNormally() { EndProgram(0); }
__attribute__((noinline)) void EndWithStatus5() { EndProgram(5); }
__attribute__((noinline)) void FailWithCode101() {
  EndWithFailure(101, reinterpret_cast<const void*>(&EndNormally));
}
__attribute__((noinline)) void FailWithNegatedCode() {
  EndWithFailure(-109, reinterpret_cast<const void*>(&EndNormally));
}
__attribute__((noinline)) void FailCheckedOpen() {
  TextFile missing;
  AssignName(missing, "no-such-file");
  OpenForReading(missing);
  CheckIO();
}
__attribute__((noinline)) void SendAccessViolation() { raise(SIGSEGV); }
__attribute__((noinline)) void SendDivisionSignal() { raise(SIGFPE); }
__attribute__((noinline)) void SendIllegalInstruction() { raise(SIGILL); }
__attribute__((noinline)) void SendTrap() { raise(SIGTRAP); }
__attribute__((noinline)) void SendBreak() { raise(SIGINT); }
__attribute__((noinline)) void SendTermination() { raise(SIGTERM); }
__attribute__((noinline)) void FailInExitHandler() {
  ExitHandler = FailingExitHandler;
  EndProgram(3);
}
// An access violation whose ending meets another one in an exit handler.
__attribute__((noinline)) void FaultInExitHandler() {
  ExitHandler = FaultingExitHandler;
  WriteNowhere();
}

struct EndingCase {
  const char* name;
  void (*end)();
  int status;                // a negative number: killed by that signal
  const char* report;        // the expected report as a pattern, or null for no report
  const void* charged_to;    // the procedure whose code the address lies in, or null
  const char* exit_notes;    // what the exit handlers note before the report
  bool output_written;       // standard output's buffer reached the file
  const void* at = nullptr;  // the address the report names exactly, or null
};

class Os2Ending : public ChildRunTest {
 protected:
  void StartChild() {
    SendToFile(1, "stdout");
    SendToFile(2, "stderr");
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    StartUp(0, nullptr);
    closer = ExitHandler;
    ExitHandler = NoteExit;
    WriteText(StandardOutput, "buffered");
  }
};

TEST_F(Os2Ending, EndingsAndExceptionsReportOnStandardError) {
  const char* const kNote = "exit handler\n";
  const std::vector<EndingCase> cases = {
      {"EndProgram 0", EndNormally, 0, nullptr, nullptr, kNote, true},
      {"EndProgram 5", EndWithStatus5, 5, nullptr, nullptr, kNote, true},
      {"EndWithFailure", FailWithCode101, 101, "Runtime error 101 at ([0-9A-F]{8})\\.\r\n", nullptr,
       kNote, true, reinterpret_cast<const void*>(&EndNormally)},
      {"negated code", FailWithNegatedCode, 147, "Runtime error 147 at ([0-9A-F]{8})\\.\r\n",
       nullptr, kNote, true, reinterpret_cast<const void*>(&EndNormally)},
      {"failed check", FailCheckedOpen, 2, "Runtime error 2 at ([0-9A-F]{8})\\.\r\n",
       reinterpret_cast<const void*>(&FailCheckedOpen), kNote, true},
      {"access violation", WriteNowhere, 216,
       "Runtime error 216 at ([0-9A-F]{8}) \\(Exception C0000005\\)\\.\r\n",
       reinterpret_cast<const void*>(&WriteNowhere), kNote, true},
      {"integer division", DivideByZero, 200,
       "Runtime error 200 at ([0-9A-F]{8}) \\(Exception C000009B\\)\\.\r\n",
       reinterpret_cast<const void*>(&DivideByZero), kNote, true},
      {"SIGSEGV sent", SendAccessViolation, 216,
       "Runtime error 216 at ([0-9A-F]{8}) \\(Exception C0000005\\)\\.\r\n", nullptr, kNote, true},
      {"SIGFPE sent", SendDivisionSignal, 200,
       "Runtime error 200 at ([0-9A-F]{8}) \\(Exception C000009B\\)\\.\r\n", nullptr, kNote, true},
      {"SIGILL sent", SendIllegalInstruction, 217,
       "Runtime error 217 at ([0-9A-F]{8}) \\(Exception C000001C\\)\\.\r\n", nullptr, kNote, true},
      {"SIGTRAP sent", SendTrap, 217,
       "Runtime error 217 at ([0-9A-F]{8}) \\(Exception C000009F\\)\\.\r\n", nullptr, kNote, true},
      {"break", SendBreak, -SIGINT, nullptr, nullptr, "", false},
      {"termination", SendTermination, -SIGTERM, nullptr, nullptr, "", false},
      {"stack overflow", OverflowStack, 202, "Runtime error 202 at ([0-9A-F]{8})\\.\r\n",
       reinterpret_cast<const void*>(&Recurse), kNote, true},
      {"failure in an exit handler", FailInExitHandler, 7,
       "Runtime error 7 at ([0-9A-F]{8})\\.\r\n", nullptr, "failing exit handler\nexit handler\n",
       true},
      {"exception in an exit handler", FaultInExitHandler, 216,
       "Runtime error 216 at ([0-9A-F]{8}) \\(Exception C0000005\\)\\.\r\n",
       reinterpret_cast<const void*>(&FaultingExitHandler), "faulting exit handler\nexit handler\n",
       true},
#ifdef GRENLIX_FLOAT_FAULTS
      {"float division", FloatFault<FE_DIVBYZERO>, 200,
       "Runtime error 200 at ([0-9A-F]{8}) \\(Exception C0000095\\)\\.\r\n", nullptr, kNote, true},
      {"float overflow", FloatFault<FE_OVERFLOW>, 205,
       "Runtime error 205 at ([0-9A-F]{8}) \\(Exception C0000098\\)\\.\r\n", nullptr, kNote, true},
      {"float underflow", FloatFault<FE_UNDERFLOW>, 206,
       "Runtime error 206 at ([0-9A-F]{8}) \\(Exception C000009A\\)\\.\r\n", nullptr, kNote, true},
      {"float invalid", FloatFault<FE_INVALID>, 207,
       "Runtime error 207 at ([0-9A-F]{8}) \\(Exception C0000097\\)\\.\r\n", nullptr, kNote, true},
      {"float inexact", FloatFault<FE_INEXACT>, 208,
       "Runtime error 208 at ([0-9A-F]{8}) \\(Exception C0000096\\)\\.\r\n", nullptr, kNote, true},
#endif
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.status >= 0) {
      EXPECT_EXIT((StartChild(), c.end()), testing::ExitedWithCode(c.status), "");
    } else {
      EXPECT_EXIT((StartChild(), c.end()), testing::KilledBySignal(-c.status), "");
    }
    EXPECT_EQ(ReadAll(Path("stdout")), c.output_written ? "buffered" : "");

    const std::string err = ReadAll(Path("stderr"));
    const std::string notes = c.exit_notes;
    ASSERT_EQ(err.substr(0, notes.size()), notes) << err;
    const std::string report = err.substr(notes.size());
    if (c.report == nullptr) {
      EXPECT_EQ(report, "");
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(report, m, std::regex(c.report))) << report;
    const uint32_t address = std::stoul(m[1].str(), nullptr, 16);
    EXPECT_NE(address, 0u);
    if (c.at != nullptr) {
      EXPECT_EQ(address, ImageOffset(c.at));
    }
    if (c.charged_to != nullptr) {
      const uint32_t start = ImageOffset(c.charged_to);
      EXPECT_GT(address, start);
      // Within the procedure it is charged to (sanitizer builds make procedures larger).
      EXPECT_LT(address, start + 0x1000);
    }
  }
}

}  // namespace
