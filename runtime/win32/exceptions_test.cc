// The Windows target's exceptions on this system: each failure kind that can be
// provoked, run in a death-test child whose standard output goes to a file that
// the test then reads; and the frames, objects and texts in the test process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfenv>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "runtime/common/text_layer.h"
#include "runtime/runtime.h"
#include "runtime/testing/child_run.h"
#include "runtime/testing/processor_faults.h"
#include "runtime/win32/exception_frames.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/runtime_heap.h"

namespace {

PROCESSOR_FAULT void IllegalInstruction() { __asm__ volatile("ud2"); }
__attribute__((noinline)) void SendAccessViolation() { raise(SIGSEGV); }
__attribute__((noinline)) void SendDivisionSignal() { raise(SIGFPE); }
__attribute__((noinline)) void SendBreak() { raise(SIGINT); }

__attribute__((noinline)) void AllocateWithHeapExhausted() {
  RefuseHeapAllocationsForTests(true);
  AllocateFromHeap(100);
  __asm__ volatile("");  // no tail call: the failing call stays in this function
}
__attribute__((noinline)) void ReleaseForeignPointer() {
  static char not_from_the_heap[64];
  ReleaseToHeap(not_from_the_heap + 16);
  __asm__ volatile("");
}
__attribute__((noinline)) void OpenMissingFile() {
  TextFile missing;
  AssignName(missing, "no-such-file");
  OpenForReading(missing);
}
__attribute__((noinline)) void OpenUnnamedFile() {
  TextFile unnamed;
  OpenForReading(unnamed);
}
__attribute__((noinline)) void CloseFileNotOpen() {
  TextFile closed;
  AssignName(closed, "closed");
  CloseFile(closed);
}
__attribute__((noinline)) void NotifyWithoutEnding() {
  const ULONG_PTR arguments[2] = {0, 0};
  RaiseException(0xE0000000, 0, 2, arguments);
  EndProgram(9);  // reached: the notification ended nothing
}
__attribute__((noinline)) void RaiseAccessViolation() {
  RaiseException(0xC0000005, 0, 0, nullptr);
  EndProgram(9);
}
__attribute__((noinline)) void RaiseNonContinuable() {
  RaiseException(0xC0000005, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  EndProgram(9);
}
__attribute__((noinline)) void RaiseUnknownCode() {
  RaiseException(0x20000001, 0, 0, nullptr);
  EndProgram(9);
}

// The code segment of this system's 64-bit user code, which the location shows.
#if defined(__x86_64__)
constexpr const char* kCodeSegment = "00000033";
#else
constexpr const char* kCodeSegment = "00000023";
#endif

uint32_t Low32(const void* address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

// An address in the report lies within the first bytes of `function`.
bool WithinFunction(const std::string& hex, const void* function) {
  uint32_t address = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
  return address - Low32(function) < 4096;
}

std::string Processor(const char* message, int status) {
  return std::string("Exception occured: ") + message + "\r\nat CS:EIP  =\\$" + kCodeSegment +
         ":\\$([0-9A-F]{8})\r\nProgram is terminated.\r\nMorvane Runtime error " +
         std::to_string(status) + "\r\n";
}

std::string FromRunTime(const char* message) {
  return std::string("Exception occured: ") + message +
         " at \\$([0-9A-F]{8})\r\nProgram is terminated.\r\nMorvane Runtime error 217\r\n";
}

struct FailureCase {
  const char* name;
  void (*fail)();
  int status;              // a negative number: killed by that signal
  std::string report;      // a pattern; its one group, if any, is the address shown
  const void* address_in;  // the function whose code that address lies in, or null
  bool protect = true;     // run inside the driver's frame
};

class Win32Failure : public ChildRunTest {
 protected:
  // The child: standard output to a file, the start-up, then the failure.
  [[noreturn]] void RunChild(const FailureCase& c) {
    SendToFile(1, "stdout");
    if (chdir(directory_.c_str()) != 0) _exit(99);
    signal(SIGINT, SIG_DFL);
    StartUp(0, nullptr);
    if (c.protect) RunProtected(c.fail);
    c.fail();
    EndProgram(0);
  }

  void Check(const FailureCase& c) {
    SCOPED_TRACE(c.name);
    if (c.status >= 0) {
      EXPECT_EXIT(RunChild(c), testing::ExitedWithCode(c.status), "");
    } else {
      EXPECT_EXIT(RunChild(c), testing::KilledBySignal(-c.status), "");
    }
    std::string shown = ReadAll(Path("stdout"));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(shown, match, std::regex(c.report))) << "report: " << shown;
    if (c.address_in != nullptr) {
      ASSERT_EQ(match.size(), 2u);
      EXPECT_TRUE(WithinFunction(match[1].str(), c.address_in)) << match[1].str();
    }
  }
};

TEST_F(Win32Failure, ProcessorExceptionsReportTheirKindAndLocation) {
  const std::vector<FailureCase> cases = {
      {"null write", WriteNowhere, 216,
       Processor("Access violation exception \\(EGPFault\\) occured", 216),
       reinterpret_cast<const void*>(&WriteNowhere)},
      {"integer division", DivideByZero, 200,
       Processor("Integer divide by zero exception \\(EDivByZero\\) occured", 200),
       reinterpret_cast<const void*>(&DivideByZero)},
      {"breakpoint", Breakpoint, 217,
       Processor("Breakpoint exception \\(EBreakPoint\\) occured", 217),
       reinterpret_cast<const void*>(&Breakpoint)},
      {"illegal instruction", IllegalInstruction, 217,
       Processor("Invalid instruction exception \\(EInvalidOpCode\\) occured", 217),
       reinterpret_cast<const void*>(&IllegalInstruction)},
      {"stack overflow", OverflowStack, 202,
       Processor("Stack fault exception \\(EStackFault\\) occured", 202),
       reinterpret_cast<const void*>(&Recurse)},
      {"SIGSEGV sent", SendAccessViolation, 216,
       Processor("Access violation exception \\(EGPFault\\) occured", 216), nullptr},
      {"SIGFPE sent", SendDivisionSignal, 200,
       Processor("Integer divide by zero exception \\(EDivByZero\\) occured", 200), nullptr},
      {"float division", FloatFault<FE_DIVBYZERO>, 200,
       Processor("Float zero divide exception \\(EZeroDivide\\) occured", 200), nullptr},
      {"float overflow", FloatFault<FE_OVERFLOW>, 205,
       Processor("Float overflow exception \\(EOverFlow\\) occured", 205), nullptr},
      {"float underflow", FloatFault<FE_UNDERFLOW>, 206,
       Processor("Float underflow exception \\(EUnderFlow\\) occured", 206), nullptr},
      {"float invalid", FloatFault<FE_INVALID>, 207,
       Processor("Float invalid operation exception \\(EInvalidOp\\) occured", 207), nullptr},
      {"float inexact", FloatFault<FE_INEXACT>, 208,
       Processor("General float exception \\(EMathError\\) occured", 208), nullptr},
      {"raised access violation", RaiseAccessViolation, 216,
       Processor("Access violation exception \\(EGPFault\\) occured", 216), nullptr},
  };
  for (const FailureCase& c : cases) Check(c);
}

TEST_F(Win32Failure, RunTimeFailuresReportTheCallingAddress) {
  const std::vector<FailureCase> cases = {
      {"exhausted heap", AllocateWithHeapExhausted, 217,
       FromRunTime("Out of memory \\(EOutOfMemory\\)"),
       reinterpret_cast<const void*>(&AllocateWithHeapExhausted)},
      {"foreign pointer", ReleaseForeignPointer, 217,
       FromRunTime("Invalid pointer operation \\(EInvalidPointer\\)"),
       reinterpret_cast<const void*>(&ReleaseForeignPointer)},
      {"checked open", OpenMissingFile, 217, FromRunTime("File not found \\(EFileNotFound\\)"),
       nullptr},
      {"checked unnamed", OpenUnnamedFile, 217,
       FromRunTime("Invalid file name \\(EInvalidFileName\\)"), nullptr},
      {"checked close", CloseFileNotOpen, 217, FromRunTime("Input/Output error \\(EInOutError\\)"),
       nullptr},
      // Raised before any frame: reported at once all the same.
      {"no frame yet", AllocateWithHeapExhausted, 217,
       FromRunTime("Out of memory \\(EOutOfMemory\\)"),
       reinterpret_cast<const void*>(&AllocateWithHeapExhausted), false},
  };
  for (const FailureCase& c : cases) Check(c);
}

TEST_F(Win32Failure, WhatTheRunTimeLeavesToTheSystem) {
  const std::vector<FailureCase> cases = {
      {"notification", NotifyWithoutEnding, 9, "Morvane Runtime error 9\r\n", nullptr},
      {"break", SendBreak, -SIGINT, "", nullptr},
      {"processor exception before the frame", WriteNowhere, -SIGSEGV, "", nullptr, false},
      {"non-continuable", RaiseNonContinuable, -SIGABRT, "", nullptr},
      {"unknown code", RaiseUnknownCode, -SIGABRT, "", nullptr},
  };
  for (const FailureCase& c : cases) Check(c);
}

// ---------------------------------------------------------------------------
// Frames and objects in the test process.

class Win32Frames : public testing::Test {
 protected:
  // The start-up makes the runtime's heap and installs the filter; the frames
  // then work in this process as in the program.
  static void SetUpTestSuite() {
    StartUp(0, nullptr);
    text_layer::SetIOCheck(false);
  }
};

void WriteNowhereBody(void*) { WriteNowhere(); }
void CheckedOpenBody(void*) {
  text_layer::SetIOCheck(true);
  TextFile missing;
  AssignName(missing, "no-such-file-for-the-frame-test");
  OpenForReading(missing);
}

TEST_F(Win32Frames, AProcessorExceptionReachesTheFrameAsAnObject) {
  ExceptionObject* object = RunInFrame(WriteNowhereBody, nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->CLASS, ExceptionClass::kEGPFAULT);
  EXPECT_EQ(object->EXCPTNUM, 0xC0000005u);
  EXPECT_EQ(object->REPORTRECORD.ExceptionCode, 0xC0000005u);
  EXPECT_FALSE(object->CAMEFROMRTL);
  EXPECT_EQ(object->RTLEXCPTADDR, 0u);
  EXPECT_EQ(object->EXCPTADDR, reinterpret_cast<uintptr_t>(object->REPORTRECORD.ExceptionAddress));
  EXPECT_LT(Low32(reinterpret_cast<void*>(object->EXCPTADDR)) -
                Low32(reinterpret_cast<void*>(&WriteNowhere)),
            4096u);
  EXPECT_EQ(object->CONTEXTRECORD.Eip, object->EXCPTADDR);
  EXPECT_EQ(ReportStatus(*object), 216);
  std::string message(object->FMESSAGE.View());
  EXPECT_EQ(message,
            std::string("Access violation exception (EGPFault) occured") +
                std::string(LocationText(object->CONTEXTRECORD.SegCs, object->EXCPTADDR).View()));
}

TEST_F(Win32Frames, TheNewestFrameTakesTheFailureAndTheOlderOneTheNext) {
  struct Nested {
    ExceptionObject* inner = nullptr;
  } nested;
  ExceptionObject* outer = RunInFrame(
      [](void* data) {
        static_cast<Nested*>(data)->inner = RunInFrame(WriteNowhereBody, nullptr);
        DivideByZero();
      },
      &nested);
  ASSERT_NE(nested.inner, nullptr);
  EXPECT_EQ(nested.inner->CLASS, ExceptionClass::kEGPFAULT);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->CLASS, ExceptionClass::kEDIVBYZERO);
  EXPECT_EQ(RunInFrame([](void*) {}, nullptr), nullptr);
}

TEST_F(Win32Frames, ACheckedFileFailureCarriesItsCode) {
  ExceptionObject* object = RunInFrame(CheckedOpenBody, nullptr);
  text_layer::SetIOCheck(false);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->CLASS, ExceptionClass::kEFILENOTFOUND);
  EXPECT_TRUE(InheritsFrom(object->CLASS, ExceptionClass::kEINOUTERROR));
  EXPECT_EQ(object->ERRORCODE, 2);
  EXPECT_TRUE(object->CAMEFROMRTL);
  EXPECT_NE(object->RTLEXCPTADDR, 0u);
  EXPECT_EQ(std::string(object->FMESSAGE.View()), "File not found (EFileNotFound)");
  EXPECT_EQ(ReportStatus(*object), 217);
  EXPECT_EQ(TakeIOResult(), 0) << "a raised failure leaves no code behind";
}

// ---------------------------------------------------------------------------
// Texts and tables.

TEST(Win32Texts, HexTextIsEightUpperCaseDigits) {
  EXPECT_EQ(HexText(0), ShortText("$00000000"));
  EXPECT_EQ(HexText(0x1b), ShortText("$0000001B"));
  EXPECT_EQ(HexText(0xC0000005u), ShortText("$C0000005"));
  EXPECT_EQ(HexText(0xFFFFFFFFu), ShortText("$FFFFFFFF"));
  EXPECT_EQ(LocationText(0x23, 0x401A2F), ShortText("\r\nat CS:EIP  =$00000023:$00401A2F"));
}

TEST(Win32Texts, ExceptionCodesMakeTheirClassesAndStatuses) {
  struct Row {
    DWORD code;
    ExceptionClass kind;
    int status;
  };
  using C = ExceptionClass;
  const Row rows[] = {
      {0xC0000005, C::kEGPFAULT, 216},       {0xC00000FD, C::kESTACKFAULT, 202},
      {0xC0000006, C::kEPAGEFAULT, 217},     {0xC000001D, C::kEINVALIDOPCODE, 217},
      {0xC0000096, C::kEINVALIDOPCODE, 217}, {0x80000003, C::kEBREAKPOINT, 217},
      {0x80000004, C::kESINGLESTEP, 217},    {0xC0000094, C::kEDIVBYZERO, 200},
      {0xC0000095, C::kEINTOVERFLOW, 215},   {0xC000008D, C::kEMATHERROR, 209},
      {0xC000008F, C::kEMATHERROR, 208},     {0xC0000092, C::kEMATHERROR, 206},
      {0xC0000090, C::kEINVALIDOP, 207},     {0xC000008E, C::kEZERODIVIDE, 200},
      {0xC0000091, C::kEOVERFLOW, 205},      {0xC0000093, C::kEUNDERFLOW, 206},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    ExceptionClass kind;
    ASSERT_TRUE(ClassOfExceptionCode(row.code, &kind));
    EXPECT_EQ(kind, row.kind);
    ExceptionObject object{};
    object.EXCPTNUM = row.code;
    EXPECT_EQ(ReportStatus(object), row.status);
    EXPECT_TRUE(InheritsFrom(kind, C::kEXCEPTION));
    EXPECT_STRNE(ClassMessage(kind), "");
  }
  ExceptionClass kind;
  EXPECT_FALSE(ClassOfExceptionCode(0xE0000000, &kind));
  EXPECT_FALSE(ClassOfExceptionCode(0xC000008C, &kind));
  EXPECT_TRUE(InheritsFrom(C::kEGPFAULT, C::kEPROCESSOREXCEPTION));
  EXPECT_FALSE(InheritsFrom(C::kEDIVBYZERO, C::kEPROCESSOREXCEPTION));
  EXPECT_TRUE(InheritsFrom(C::kEINVALIDFILENAME, C::kEINOUTERROR));
  EXPECT_FALSE(InheritsFrom(C::kEOUTOFMEMORY, C::kEINOUTERROR));
}

TEST(Win32StandIn, SignalsAreTheSystemsExceptions) {
  struct Row {
    int signal_number;
    int detail;
    bool at_guard;
    DWORD code;
  };
  const Row rows[] = {
      {SIGSEGV, SEGV_MAPERR, false, 0xC0000005},
      {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD},
      {SIGSEGV, 0, false, 0xC0000005},
      {SIGBUS, BUS_ADRERR, false, 0xC0000006},
      {SIGILL, ILL_ILLOPN, false, 0xC000001D},
      {SIGILL, ILL_PRVOPC, false, 0xC0000096},
      {SIGTRAP, SI_KERNEL, false, 0x80000003},
      {SIGTRAP, TRAP_TRACE, false, 0x80000004},
      {SIGFPE, FPE_INTDIV, false, 0xC0000094},
      {SIGFPE, 0, false, 0xC0000094},
      {SIGFPE, FPE_INTOVF, false, 0xC0000095},
      {SIGFPE, FPE_FLTDIV, false, 0xC000008E},
      {SIGFPE, FPE_FLTOVF, false, 0xC0000091},
      {SIGFPE, FPE_FLTUND, false, 0xC0000093},
      {SIGFPE, FPE_FLTRES, false, 0xC000008F},
      {SIGFPE, FPE_FLTINV, false, 0xC0000090},
      {SIGINT, 0, false, 0},
      {SIGTERM, 0, false, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SignalExceptionCode(row.signal_number, row.detail, row.at_guard), row.code)
        << row.signal_number << "/" << row.detail;
  }
}

TEST(Win32StandIn, TheHeapRefusesWhatItDidNotHandOut) {
  HANDLE heap = HeapCreate(0, 8192, 0);
  ASSERT_NE(heap, nullptr);
  void* first = HeapAlloc(heap, 0, 40);
  void* big = HeapAlloc(heap, 0, 1 << 20);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
  static char elsewhere[64];
  EXPECT_FALSE(HeapFree(heap, 0, elsewhere + 16));
  EXPECT_TRUE(HeapFree(heap, 0, first));
  EXPECT_FALSE(HeapFree(heap, 0, first)) << "released twice";
  EXPECT_EQ(HeapAlloc(heap, 0, 32), first) << "a released block is used again";
  EXPECT_TRUE(HeapFree(heap, 0, big));
  RefuseHeapAllocationsForTests(true);
  EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
  RefuseHeapAllocationsForTests(false);
}

}  // namespace
