// The OS/2 target: its argument words from the command-line area, its
// start-up, its exception handler and its ending. A run-time failure (a
// system exception through HandleException and kExceptionTable, CheckIO, the
// stack check of runtime/dos_os2/stack_check.cc) ends through EndSequence: the
// exit handler, then the report with the image offset ("Runtime error 216 at
// 00011234 (Exception C0000005).") on standard error, then DosExit with the
// code, whose stand-in drops the files not committed.
#include <cfenv>
#include <cstring>
#include <string_view>

#include "runtime/common/caller_address.h"
#include "runtime/common/edition_policies.h"
#include "runtime/common/failure_codes.h"
#include "runtime/dos_os2/exit_handler.h"
#include "runtime/dos_os2/image_offset.h"
#include "runtime/dos_os2/stack_check.h"
#include "runtime/number_text.h"
#include "runtime/os2/doscalls.h"
#include "runtime/runtime.h"

namespace {

// The command-line area that the system passed at process start.
const char* command_line_area = "\0";

// The argument string follows the program name's zero byte.
std::string_view ArgumentString() {
  const char* area = command_line_area;
  const char* arguments = area + std::strlen(area) + 1;
  return std::string_view(arguments, std::strlen(arguments));
}

void CloseStandardFiles() {
  CloseFile(StandardInput);
  CloseFile(StandardOutput);
}

// What the ending stores before it runs its steps.
uint32_t exit_status = 0;
bool failed = false;
uint32_t failure_address = 0;
ULONG exception_number = 0;

// "Runtime error 216 at 00011234 (Exception C0000005)." and a line end, built
// in 132 bytes on the stack and written with one call to standard error.
void WriteReport() {
  FixedText<132> report;
  AppendText(report, "Runtime error ");
  AppendDecimal(report, exit_status);
  AppendText(report, " at ");
  AppendHex(report, failure_address, 8);
  if (exception_number != 0) {
    AppendText(report, " (Exception ");
    AppendHex(report, exception_number, 8);
    report.Append(')');
  }
  AppendText(report, ".\r\n");
  ULONG written = 0;
  DosWrite(2, report.Data(), static_cast<ULONG>(report.Length()), &written);
}

// The one ending of EndProgram, EndWithFailure and the exception handler. A
// failure inside an exit handler enters it again; the handlers already taken
// out do not run twice.
[[noreturn]] void EndSequence(uint32_t status, const void* code_address, ULONG exception) {
  LiftStackLimit();
  exit_status = status;
  failed = code_address != nullptr;
  failure_address = failed ? ImageOffset(code_address) : 0;
  exception_number = exception;
  RunExitHandlers();
  if (failed) WriteReport();
  DosExit(EXIT_PROCESS, exit_status);
}

// The processor exceptions and the failure each one ends the program with,
// searched in this order; the passed-on ones go to the system's default.
struct ExceptionFailure {
  ULONG number;
  bool passed_on;
  RuntimeFailure failure;
};
constexpr ExceptionFailure kExceptionTable[16] = {
    {XCPT_FLOAT_DIVIDE_BY_ZERO, false, RuntimeFailure::kDivisionByZero},
    {XCPT_INTEGER_DIVIDE_BY_ZERO, false, RuntimeFailure::kDivisionByZero},
    {XCPT_GUARD_PAGE_VIOLATION, false, RuntimeFailure::kStackOverflow},
    {XCPT_FLOAT_DENORMAL_OPERAND, false, RuntimeFailure::kFloatDenormal},
    {XCPT_FLOAT_INEXACT_RESULT, false, RuntimeFailure::kFloatInexact},
    {XCPT_FLOAT_INVALID_OPERATION, false, RuntimeFailure::kFloatInvalid},
    {XCPT_FLOAT_OVERFLOW, false, RuntimeFailure::kFloatOverflow},
    {XCPT_FLOAT_UNDERFLOW, false, RuntimeFailure::kFloatUnderflow},
    {XCPT_FLOAT_STACK_CHECK, false, RuntimeFailure::kFloatUnderflow},
    {XCPT_INTEGER_OVERFLOW, false, RuntimeFailure::kIntegerOverflow},
    {XCPT_ARRAY_BOUNDS_EXCEEDED, false, RuntimeFailure::kArrayBounds},
    {XCPT_ACCESS_VIOLATION, false, RuntimeFailure::kAccessViolation},
    {XCPT_SIGNAL, true, RuntimeFailure::kOtherFailure},
    {XCPT_PROCESS_TERMINATE, true, RuntimeFailure::kOtherFailure},
    {XCPT_ASYNC_PROCESS_TERMINATE, true, RuntimeFailure::kOtherFailure},
    {XCPT_UNWIND, true, RuntimeFailure::kOtherFailure},
};

ULONG HandleException(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* /*registration*/,
                      CONTEXTRECORD* /*context*/, void* /*dispatcher_context*/) {
  RuntimeFailure failure = RuntimeFailure::kOtherFailure;
  for (const ExceptionFailure& entry : kExceptionTable) {
    if (entry.number == report->ExceptionNum) {
      if (entry.passed_on) return XCPT_CONTINUE_SEARCH;
      failure = entry.failure;
      break;
    }
  }
  EndSequence(static_cast<uint32_t>(FailureCode(failure)), report->ExceptionAddress,
              report->ExceptionNum);
}

// The area reserved at the top of the main thread's stack for the life of the
// process, which holds the exception handler's registration. On this system
// nothing beneath the start-up's frame survives its return, so the registration
// is kept here and the area's size is taken off the stack that the check allows.
constexpr size_t kReservedArea = 200;
constexpr size_t kStackReserve = 2048;
EXCEPTIONREGISTRATIONRECORD exception_registration;

}  // namespace

const EditionFiles& ThisEditionFiles() { return Os2Files(); }

void StartUp(int argc, char** argv) {
  StartOs2Process(argc, argv);
  SetStackLimit(__builtin_frame_address(0), kStackSize - kReservedArea - kStackReserve);
  command_line_area = DosCommandLineArea();
  text_layer::OpenStandard(Os2Files(), StandardInput, FileState::kReading, 0);
  text_layer::OpenStandard(Os2Files(), StandardOutput, FileState::kWriting, 1);
  ExitHandler = CloseStandardFiles;
  exception_registration.ExceptionHandler = HandleException;
  DosSetExceptionHandler(&exception_registration);
  std::fesetenv(FE_DFL_ENV);
}

int ArgumentCount() { return CountWords(ArgumentString(), kOs2WordRules); }
ShortText ArgumentWord(int i) { return WordAt(ArgumentString(), i, kOs2WordRules); }
bool ArgumentCut(int i) { return WordCut(ArgumentString(), i, kOs2WordRules); }

const Edition& ThisEdition() { return kTargetEdition; }

void EndProgram(int status) { EndSequence(static_cast<uint32_t>(status), nullptr, 0); }

// An error-state code is reported and returned as its low 8 bits.
void EndWithFailure(int code, const void* code_address) {
  EndSequence(static_cast<uint8_t>(code), code_address, 0);
}

__attribute__((noinline)) void CheckIO() {
  int code = text_layer::PeekResult();
  if (code != 0) EndWithFailure(code, CALLER_ADDRESS());
}
