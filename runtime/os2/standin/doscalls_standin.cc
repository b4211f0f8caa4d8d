// DOSCALLS as this system stands in for it (doscalls.h), over the host layer:
// the host layer's faults as OS/2's codes (host_error_codes.cc), a created
// file as a replacement that DosResetBuffer puts in place, and the
// processor's signals as exceptions for the handlers DosSetExceptionHandler
// registers.
#include <csignal>
#include <cstring>

#include "host/host_files.h"
#include "host/host_process.h"
#include "host/host_signals.h"
#include "runtime/os2/doscalls.h"

namespace {

constexpr APIRET NO_ERROR = 0;

// The program name, a zero byte, the argument string and its zero byte; kept
// in place so that starting takes no memory. What does not fit is cut.
char command_line_area[32768];

// The exception handlers registered on the (one) thread, newest first.
EXCEPTIONREGISTRATIONRECORD* exception_handlers = nullptr;

// The signals that stand for exceptions. A processor exception may come while
// the handler of an earlier one runs, so those are not held back meanwhile.
struct ExceptionSignal {
  int signal;
  bool processor;
};
constexpr ExceptionSignal kExceptionSignals[] = {
    {SIGSEGV, true}, {SIGBUS, true},  {SIGFPE, true},   {SIGILL, true},
    {SIGTRAP, true}, {SIGINT, false}, {SIGTERM, false},
};

ULONG FloatException(int code) {
  switch (code) {
    case FPE_INTOVF: return XCPT_INTEGER_OVERFLOW;
    case FPE_FLTDIV: return XCPT_FLOAT_DIVIDE_BY_ZERO;
    case FPE_FLTOVF: return XCPT_FLOAT_OVERFLOW;
    case FPE_FLTUND: return XCPT_FLOAT_UNDERFLOW;
    case FPE_FLTRES: return XCPT_FLOAT_INEXACT_RESULT;
    case FPE_FLTINV: return XCPT_FLOAT_INVALID_OPERATION;
    case FPE_FLTSUB: return XCPT_ARRAY_BOUNDS_EXCEEDED;
    default: return XCPT_INTEGER_DIVIDE_BY_ZERO;
  }
}

void Describe(int signal, const siginfo_t& info, EXCEPTIONREPORTRECORD& report) {
  const int detail = host::FromProcessor(info) ? info.si_code : 0;
  switch (signal) {
    case SIGSEGV:
    case SIGBUS: report.ExceptionNum = XCPT_ACCESS_VIOLATION; break;
    case SIGFPE: report.ExceptionNum = FloatException(detail); break;
    case SIGILL:
      report.ExceptionNum =
          detail == ILL_PRVOPC ? XCPT_PRIVILEGED_INSTRUCTION : XCPT_ILLEGAL_INSTRUCTION;
      break;
    case SIGTRAP:
      report.ExceptionNum = detail == TRAP_TRACE ? XCPT_SINGLE_STEP : XCPT_BREAKPOINT;
      break;
    default:
      report.ExceptionNum = XCPT_SIGNAL;
      report.cParameters = 1;
      report.ExceptionInfo[0] = signal == SIGINT ? XCPT_SIGNAL_INTR : XCPT_SIGNAL_KILLPROC;
      break;
  }
}

// A signal arrived: report its exception to the registered handlers; when
// none takes it, the signal's default ends the process.
void DispatchException(int signal, siginfo_t* info, void* context) {
  EXCEPTIONREPORTRECORD report = {};
  Describe(signal, *info, report);
  report.ExceptionAddress = const_cast<void*>(host::InterruptedInstruction(context));
  for (EXCEPTIONREGISTRATIONRECORD* r = exception_handlers; r != nullptr; r = r->prev_structure) {
    ULONG answer = r->ExceptionHandler(&report, r, static_cast<CONTEXTRECORD*>(context), nullptr);
    if (answer != XCPT_CONTINUE_SEARCH) return;
  }
  host::EndBySignal(signal);
}

void TakeOverSignals() {
  for (const ExceptionSignal& entry : kExceptionSignals) {
    if (!entry.processor && host::SignalIgnored(entry.signal)) continue;
    host::ClaimSignal(entry.signal, DispatchException,
                      entry.processor ? host::kSignalNotHeldBack : host::kSignalPlain);
  }
}

APIRET Code(host::Fault fault) { return host::SystemErrorCode(fault); }

}  // namespace

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG /*size*/, ULONG /*attributes*/,
               ULONG open_flags, ULONG open_mode, void* /*extended_attributes*/) {
  int fd = 0;
  host::Fault fault;
  const ULONG if_exists = open_flags & 0x0F;
  if (if_exists == OPEN_ACTION_REPLACE_IF_EXISTS) {
    fault = host::CreateReplacement(name, host::CreateMode::kReplace, &fd);
  } else if (if_exists == OPEN_ACTION_FAIL_IF_EXISTS && (open_flags & OPEN_ACTION_CREATE_IF_NEW)) {
    fault = host::CreateReplacement(name, host::CreateMode::kKeepExisting, &fd);
    // Told to fail when the file exists, the system says the open failed.
    if (fault == host::Fault::kFileExists) return ERROR_OPEN_FAILED;
  } else {
    fault = host::OpenExisting(name, (open_mode & 0x3) != OPEN_ACCESS_READONLY, &fd);
    // Told to fail when the file is new, the system says the open failed.
    if (fault == host::Fault::kFileNotFound && !(open_flags & OPEN_ACTION_CREATE_IF_NEW))
      return ERROR_OPEN_FAILED;
  }
  if (fault != host::Fault::kNone) return Code(fault);
  *handle = static_cast<HFILE>(fd);
  *action = 1;
  return NO_ERROR;
}

APIRET DosRead(HFILE handle, void* buffer, ULONG count, ULONG* actual) {
  uint32_t got = 0;
  APIRET code = Code(host::Read(static_cast<int>(handle), buffer, count, &got));
  *actual = got;
  return code;
}

APIRET DosWrite(HFILE handle, const void* buffer, ULONG count, ULONG* actual) {
  uint32_t written = 0;
  host::Fault fault = host::Write(static_cast<int>(handle), buffer, count, &written);
  *actual = written;
  // A full disk takes what fits and reports no error; the caller sees fewer bytes.
  return fault == host::Fault::kDiskFull ? NO_ERROR : Code(fault);
}

APIRET DosResetBuffer(HFILE handle) { return Code(host::Commit(static_cast<int>(handle))); }
APIRET DosClose(HFILE handle) { return Code(host::Close(static_cast<int>(handle))); }
APIRET DosDelete(const char* name) { return Code(host::Delete(name)); }

APIRET DosQueryHType(HFILE handle, ULONG* type, ULONG* attributes) {
  switch (host::KindOf(static_cast<int>(handle))) {
    case host::FileKind::kDisk: *type = HANDTYPE_FILE; break;
    case host::FileKind::kCharacterDevice: *type = HANDTYPE_DEVICE; break;
    case host::FileKind::kPipe: *type = HANDTYPE_PIPE; break;
  }
  *attributes = 0;
  return NO_ERROR;
}

APIRET DosSetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* registration) {
  for (EXCEPTIONREGISTRATIONRECORD* r = exception_handlers; r != nullptr; r = r->prev_structure) {
    if (r == registration) return NO_ERROR;  // registered already
  }
  if (exception_handlers == nullptr) TakeOverSignals();
  registration->prev_structure = exception_handlers;
  exception_handlers = registration;
  return NO_ERROR;
}

void DosExit(ULONG /*action*/, ULONG result) { host::ExitProcess(static_cast<int>(result)); }

bool DosHandleNamesFile(HFILE handle, const char* name) {
  return host::SameFile(static_cast<int>(handle), name);
}

const char* DosCommandLineArea() { return command_line_area; }

void StartOs2Process(int argc, char** argv) {
  host::PrepareProcess();
  // The last two bytes stay zero: the ends of the program name and the argument string.
  const size_t room = sizeof command_line_area - 2;
  size_t length = 0;
  auto append = [&](const char* text) {
    for (; *text != '\0' && length < room; ++text) command_line_area[length++] = *text;
  };
  append(argc > 0 ? argv[0] : "");
  command_line_area[length++] = '\0';
  for (int i = 1; i < argc; ++i) {
    if (i > 1) append(" ");
    append(argv[i]);
  }
  command_line_area[length] = '\0';
}
