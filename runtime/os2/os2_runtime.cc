// The OS/2 target: its text-file calls (DOSCALLS), its argument words from the
// command-line area, its start-up and its ending.
#include <cfenv>
#include <cstring>
#include <string_view>

#include "runtime/code_address.h"
#include "runtime/exit_handler.h"
#include "runtime/os2/doscalls.h"
#include "runtime/runtime.h"
#include "runtime/stack_check.h"
#include "runtime/target_policies.h"

namespace {

constexpr intptr_t kHighestStandardHandle = 2;

// The run time keeps the system's codes, but "open failed" means not found,
// and codes above 88 are kept negated.
int Stored(APIRET code) {
  if (code == ERROR_OPEN_FAILED) return 2;
  if (code > 88) return -static_cast<int>(code);
  return static_cast<int>(code);
}

int Open(const char* name, intptr_t* handle, ULONG flags, ULONG mode) {
  HFILE opened = 0;
  ULONG action = 0;
  APIRET code = DosOpen(name, &opened, &action, 0, FILE_NORMAL, flags, mode, nullptr);
  *handle = opened;
  return Stored(code);
}

int OpenExisting(const char* name, intptr_t* handle) {
  return Open(name, handle, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
              OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE);
}

int Create(const char* name, intptr_t* handle) {
  return Open(name, handle, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
              OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
}

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  ULONG actual = 0;
  APIRET code = DosRead(static_cast<HFILE>(handle), buffer, size, &actual);
  *got = actual;
  return Stored(code);
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  ULONG actual = 0;
  APIRET code = DosWrite(static_cast<HFILE>(handle), bytes, size, &actual);
  *written = actual;
  return Stored(code);
}

int Close(intptr_t handle) { return Stored(DosClose(static_cast<HFILE>(handle))); }
int Erase(const char* name) { return Stored(DosDelete(name)); }

// Character devices and pipes are written out at every line end; so is a
// handle whose type cannot be told.
bool NeedsLineFlush(intptr_t handle) {
  ULONG type = 0, attributes = 0;
  if (DosQueryHType(static_cast<HFILE>(handle), &type, &attributes) != 0) return true;
  return (type & 0xFF) == HANDTYPE_DEVICE || (type & 0xFF) == HANDTYPE_PIPE;
}

bool IsStandardHandle(intptr_t handle) { return handle <= kHighestStandardHandle; }

bool SameFile(intptr_t handle, const char* name) { return DosHandleNamesFile(static_cast<HFILE>(handle), name); }

const TextTarget kOs2Target = {
    kOs2TextPolicy,
    {OpenExisting, Create, Read, Write, Close, Erase, NeedsLineFlush, IsStandardHandle, SameFile,
     /*raise_checked=*/nullptr, /*take_buffer=*/nullptr, /*give_back_buffer=*/nullptr},
};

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

void AppendDecimal(char* out, int& n, uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out[n++] = digits[--count];
}

void AppendHex8(char* out, int& n, uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) out[n++] = kDigits[(value >> shift) & 0xF];
}

void AppendText(char* out, int& n, const char* text) {
  while (*text != '\0') out[n++] = *text++;
}

// What the ending stores before it runs its steps.
uint32_t exit_status = 0;
bool failed = false;
uint32_t failure_address = 0;
ULONG exception_number = 0;

void WriteReport() {
  char report[132];
  int n = 0;
  AppendText(report, n, "Runtime error ");
  AppendDecimal(report, n, exit_status);
  AppendText(report, n, " at ");
  AppendHex8(report, n, failure_address);
  if (exception_number != 0) {
    AppendText(report, n, " (Exception ");
    AppendHex8(report, n, exception_number);
    AppendText(report, n, ")");
  }
  AppendText(report, n, ".\r\n");
  ULONG written = 0;
  DosWrite(2, report, static_cast<ULONG>(n), &written);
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

// The processor exceptions and the failure code each one ends the program
// with, searched in this order; 0 passes the exception on to the system.
struct ExceptionCode {
  ULONG number;
  uint8_t code;
};
constexpr ExceptionCode kExceptionTable[16] = {
    {XCPT_FLOAT_DIVIDE_BY_ZERO, 200},    {XCPT_INTEGER_DIVIDE_BY_ZERO, 200}, {XCPT_GUARD_PAGE_VIOLATION, 202},
    {XCPT_FLOAT_DENORMAL_OPERAND, 209},  {XCPT_FLOAT_INEXACT_RESULT, 208},   {XCPT_FLOAT_INVALID_OPERATION, 207},
    {XCPT_FLOAT_OVERFLOW, 205},          {XCPT_FLOAT_UNDERFLOW, 206},        {XCPT_FLOAT_STACK_CHECK, 206},
    {XCPT_INTEGER_OVERFLOW, 215},        {XCPT_ARRAY_BOUNDS_EXCEEDED, 201},  {XCPT_ACCESS_VIOLATION, 216},
    {XCPT_SIGNAL, 0},                    {XCPT_PROCESS_TERMINATE, 0},        {XCPT_ASYNC_PROCESS_TERMINATE, 0},
    {XCPT_UNWIND, 0},
};
constexpr uint8_t kUnknownException = 217;

ULONG HandleException(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* /*registration*/,
                      CONTEXTRECORD* /*context*/, void* /*dispatcher_context*/) {
  uint8_t code = kUnknownException;
  for (const ExceptionCode& entry : kExceptionTable) {
    if (entry.number == report->ExceptionNum) {
      code = entry.code;
      break;
    }
  }
  if (code == 0) return XCPT_CONTINUE_SEARCH;
  EndSequence(code, report->ExceptionAddress, report->ExceptionNum);
}

// The area reserved at the top of the main thread's stack for the life of the
// process, which holds the exception handler's registration. On this host
// nothing beneath the start-up's frame survives its return, so the registration
// is kept here and the area's size is taken off the stack that the check allows.
constexpr size_t kReservedArea = 200;
constexpr size_t kStackReserve = 2048;
EXCEPTIONREGISTRATIONRECORD exception_registration;

}  // namespace

const TextTarget& ThisTarget() { return kOs2Target; }

void StartUp(int argc, char** argv) {
  DosProcessStart(argc, argv);
  SetStackLimit(__builtin_frame_address(0), kStackSize - kReservedArea - kStackReserve);
  command_line_area = DosCommandLineArea();
  textio::OpenStandard(kOs2Target, StandardInput, FileState::kReading, 0);
  textio::OpenStandard(kOs2Target, StandardOutput, FileState::kWriting, 1);
  ExitHandler = CloseStandardFiles;
  exception_registration.ExceptionHandler = HandleException;
  DosSetExceptionHandler(&exception_registration);
  std::fesetenv(FE_DFL_ENV);
}

int ArgumentCount() { return CountWords(ArgumentString(), kOs2WordRules); }
ShortText ArgumentWord(int i) { return WordAt(ArgumentString(), i, kOs2WordRules); }

void EndProgram(int status) { EndSequence(static_cast<uint32_t>(status), nullptr, 0); }

// An error-state code is reported and returned as its low 8 bits.
void EndWithFailure(int code, const void* code_address) { EndSequence(static_cast<uint8_t>(code), code_address, 0); }

__attribute__((noinline)) void CheckIO() {
  int code = textio::PeekResult();
  if (code != 0) EndWithFailure(code, CALLER_ADDRESS());
}
