// The Windows run time's exceptions: the failure kinds and their objects, the
// frames that protect a block, the filter for the system's exceptions, the
// failures that the run time raises itself, and the exception report.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"
#include "runtime/text_engine.h"
#include "runtime/win32/kernel32.h"

// The class tree as the program can meet it. The enumerators carry a "k" in
// front of the class names, which would otherwise meet the C library's error
// macros (EOVERFLOW).
enum class ExceptionClass : uint8_t {
  kTOBJECT,
  kEXCEPTION,
  kEPROCESSOREXCEPTION,
  kEFAULT,
  kEGPFAULT,
  kESTACKFAULT,
  kEPAGEFAULT,
  kEINVALIDOPCODE,
  kEBREAKPOINT,
  kESINGLESTEP,
  kEINTERROR,
  kEDIVBYZERO,
  kEINTOVERFLOW,
  kEMATHERROR,
  kEINVALIDOP,
  kEZERODIVIDE,
  kEOVERFLOW,
  kEUNDERFLOW,
  kEOUTOFMEMORY,
  kEINVALIDPOINTER,
  kEINOUTERROR,
  kEFILENOTFOUND,
  kEINVALIDFILENAME,
};

ExceptionClass ParentOf(ExceptionClass kind);
bool InheritsFrom(ExceptionClass kind, ExceptionClass ancestor);
const char* ClassName(ExceptionClass kind);
// The message of a concrete kind; empty for the root and the groups.
const char* ClassMessage(ExceptionClass kind);
// The class that the system's exception code makes, or false for a code that
// the run time leaves to the system.
bool ClassOfExceptionCode(DWORD code, ExceptionClass* kind);

// One exception object, taken from the run time's heap when the failure is met
// and zero in every field then; never given back on the way to the report.
struct ExceptionObject {
  ExceptionClass CLASS;
  ShortText FMESSAGE;
  EXCEPTION_RECORD REPORTRECORD;  // a copy of the system's record
  uint32_t EXCPTNUM;              // the system's exception code
  bool CAMEFROMRTL;               // raised by the run time itself
  bool NESTED;                    // the report has made its debugger notification
  uintptr_t EXCPTADDR;            // the address that the report shows
  uintptr_t RTLEXCPTADDR;         // the call instruction of the failing run-time operation
  CONTEXT CONTEXTRECORD;          // a copy of the failing thread's context
  uint16_t ERRORCODE;             // EINOUTERROR and its descendants: the failed operation's code
};

// "$" and exactly eight upper-case hexadecimal digits of the value's low 32 bits.
ShortText HexText(uintptr_t value);
// CR LF, "at CS:EIP  =", the code segment and the address, each as HexText.
// In the 64-bit Windows test build (cmake/mingw-w64-x86_64.cmake) an address
// wider than 32 bits shows only its low 32 bits: a known limit of that build.
ShortText LocationText(DWORD code_segment, uintptr_t address);

// The exit status after the report: the OS/2 failure code of the same kind
// (216 access violation, 200 division by zero, 215 integer overflow, 202 stack
// fault, 205 to 209 the float kinds), 217 for every other failure.
int ReportStatus(const ExceptionObject& object);

// Installed by the start-up: the frame list's mutex and the filter.
void InstallExceptionHandling();

// Called by the system for every exception that no other handler takes: sends
// a failure of a known kind to the chosen frame and answers "continue
// execution"; answers "continue searching" for everything else.
LONG WINAPI ExceptionFilter(PEXCEPTION_POINTERS pointers);

// Runs body(data) inside a frame of its own. Null when the body returned; the
// object that reached the frame otherwise, the frame being removed by then.
ExceptionObject* RunInFrame(void (*body)(void*), void* data);

// Hands the object to the chosen frame, or reports it at once when no frame is
// registered. Whatever ran since the frame's registration is abandoned.
[[noreturn]] void RaiseFailure(ExceptionObject* object);

// Writes the exception report through the console writer and ends the program.
[[noreturn]] void ReportException(ExceptionObject* object);

// The run time's own failures. A file operation failed while the I/O check is
// on; never returns.
[[noreturn]] void RaiseCheckedFailure(int code, CheckedFailure kind);
// From the run time's heap, the size raised to a multiple of 8 bytes; a refusal
// raises EOUTOFMEMORY.
void* AllocateFromHeap(uint32_t size);
// A refusal raises EINVALIDPOINTER.
void ReleaseToHeap(void* memory);

// The run time's heap, made by the start-up.
HANDLE RunTimeHeap();
