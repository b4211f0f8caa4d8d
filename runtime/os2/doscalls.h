// The OS/2 system calls (DOSCALLS) that the runtime uses, as this system stands
// in for them. Each returns 0 or the system's error code.
#pragma once

#include <cstdint>

using APIRET = uint32_t;
using HFILE = uint32_t;
using ULONG = uint32_t;

// DosOpen's open flags and open mode.
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
inline constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr ULONG FILE_NORMAL = 0x0000;

// DosQueryHType's handle types.
inline constexpr ULONG HANDTYPE_FILE = 0;
inline constexpr ULONG HANDTYPE_DEVICE = 1;
inline constexpr ULONG HANDTYPE_PIPE = 2;

inline constexpr ULONG EXIT_PROCESS = 1;

inline constexpr APIRET ERROR_FILE_EXISTS = 80;
inline constexpr APIRET ERROR_OPEN_FAILED = 110;

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG size, ULONG attributes,
               ULONG open_flags, ULONG open_mode, void* extended_attributes);
APIRET DosRead(HFILE handle, void* buffer, ULONG count, ULONG* actual);
APIRET DosWrite(HFILE handle, const void* buffer, ULONG count, ULONG* actual);
// Writes out what the system holds for the file. On this system a file that
// DosOpen creates takes its name only here: until then it is written under a
// temporary name beside it, and the file that bore the name stays as it was;
// DosDelete of the name, or an ending, before it drops the new file. One made
// with OPEN_ACTION_FAIL_IF_EXISTS never replaces a file that appeared
// meanwhile: the reset then fails with ERROR_FILE_EXISTS.
APIRET DosResetBuffer(HFILE handle);
APIRET DosClose(HFILE handle);
APIRET DosDelete(const char* name);
APIRET DosQueryHType(HFILE handle, ULONG* type, ULONG* attributes);
[[noreturn]] void DosExit(ULONG action, ULONG result);

// Exceptions. The system reports each exception to the handlers registered on
// the thread, newest first, until one of them returns something other than
// XCPT_CONTINUE_SEARCH; when none takes it, the system's default handling goes on.
inline constexpr ULONG XCPT_CONTINUE_SEARCH = 0x00000000;
inline constexpr ULONG XCPT_CONTINUE_EXECUTION = 0xFFFFFFFF;

inline constexpr ULONG XCPT_GUARD_PAGE_VIOLATION = 0x80000001;
inline constexpr ULONG XCPT_ACCESS_VIOLATION = 0xC0000005;
inline constexpr ULONG XCPT_ILLEGAL_INSTRUCTION = 0xC000001C;
inline constexpr ULONG XCPT_UNWIND = 0xC0000026;
inline constexpr ULONG XCPT_ARRAY_BOUNDS_EXCEEDED = 0xC0000093;
inline constexpr ULONG XCPT_FLOAT_DENORMAL_OPERAND = 0xC0000094;
inline constexpr ULONG XCPT_FLOAT_DIVIDE_BY_ZERO = 0xC0000095;
inline constexpr ULONG XCPT_FLOAT_INEXACT_RESULT = 0xC0000096;
inline constexpr ULONG XCPT_FLOAT_INVALID_OPERATION = 0xC0000097;
inline constexpr ULONG XCPT_FLOAT_OVERFLOW = 0xC0000098;
inline constexpr ULONG XCPT_FLOAT_STACK_CHECK = 0xC0000099;
inline constexpr ULONG XCPT_FLOAT_UNDERFLOW = 0xC000009A;
inline constexpr ULONG XCPT_INTEGER_DIVIDE_BY_ZERO = 0xC000009B;
inline constexpr ULONG XCPT_INTEGER_OVERFLOW = 0xC000009C;
inline constexpr ULONG XCPT_PRIVILEGED_INSTRUCTION = 0xC000009D;
inline constexpr ULONG XCPT_BREAKPOINT = 0xC000009F;
inline constexpr ULONG XCPT_SINGLE_STEP = 0xC00000A0;
inline constexpr ULONG XCPT_PROCESS_TERMINATE = 0xC0010001;
inline constexpr ULONG XCPT_ASYNC_PROCESS_TERMINATE = 0xC0010002;
inline constexpr ULONG XCPT_SIGNAL = 0xC0010003;

// ExceptionInfo[0] of XCPT_SIGNAL: which signal.
inline constexpr ULONG XCPT_SIGNAL_INTR = 1;
inline constexpr ULONG XCPT_SIGNAL_KILLPROC = 3;

struct EXCEPTIONREPORTRECORD {
  ULONG ExceptionNum;
  ULONG fHandlerFlags;
  EXCEPTIONREPORTRECORD* NestedExceptionReportRecord;
  void* ExceptionAddress;  // the instruction that met the exception
  ULONG cParameters;
  ULONG ExceptionInfo[4];
};

struct CONTEXTRECORD;  // the processor's state at the exception; opaque here
struct EXCEPTIONREGISTRATIONRECORD;

using ERR = ULONG (*)(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD* registration,
                      CONTEXTRECORD* context, void* dispatcher_context);

struct EXCEPTIONREGISTRATIONRECORD {
  EXCEPTIONREGISTRATIONRECORD* prev_structure;
  ERR ExceptionHandler;
};

// Registers a handler on the calling thread; the record must stay in place
// while it is registered.
//
// On this system processor exceptions and the break arrive as signals, each of
// which becomes the exception the system would report, whether the processor
// raised it or it was sent from outside:
//   SIGSEGV, SIGBUS       XCPT_ACCESS_VIOLATION
//   SIGFPE                by the signal's detail: XCPT_INTEGER_DIVIDE_BY_ZERO
//                         (also when it tells nothing), XCPT_INTEGER_OVERFLOW,
//                         or the float exception it names; a subscript out of
//                         range is XCPT_ARRAY_BOUNDS_EXCEEDED
//   SIGILL                XCPT_PRIVILEGED_INSTRUCTION or XCPT_ILLEGAL_INSTRUCTION
//   SIGTRAP               XCPT_SINGLE_STEP or XCPT_BREAKPOINT
//   SIGINT, SIGTERM       XCPT_SIGNAL (XCPT_SIGNAL_INTR, XCPT_SIGNAL_KILLPROC);
//                         not taken over when the process was started ignoring them
// The system's default handling of an exception that no handler takes ends the
// process by the signal's own default.
APIRET DosSetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* registration);

// The host layer's answer to whether `name` is the very file that `handle` has open
// (links and other spellings of one file included).
bool DosHandleNamesFile(HFILE handle, const char* name);

// The command-line area that the system passes at process start: the program
// name, a zero byte, the argument string, a zero byte.
const char* DosCommandLineArea();

// How this system starts an OS/2 program: its arguments become the argument string,
// joined with one blank each.
void StartOs2Process(int argc, char** argv);
