// The Windows runtime's failure kinds: the class tree as the program can meet
// it, the exception objects, and the texts and exit status of a report.
#pragma once

#include <cstdint>

#include "runtime/short_text.h"
#include "runtime/win32/kernel32.h"

// The enumerators carry a "k" in front of the class names, which would
// otherwise meet the C library's error macros (EOVERFLOW).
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
// the runtime leaves to the system.
bool ClassOfExceptionCode(DWORD code, ExceptionClass* kind);

// The code of the report's own notification of a debugger: no class of the
// runtime's, and the filter lets it pass.
inline constexpr DWORD kDebuggerNotification = 0xE0000000;

// One exception object, taken from the runtime's heap when the failure is met
// and zero in every field then; never given back on the way to the report.
struct ExceptionObject {
  ExceptionClass CLASS;
  ShortText FMESSAGE;
  EXCEPTION_RECORD REPORTRECORD;  // a copy of the system's record
  uint32_t EXCPTNUM;              // the system's exception code
  bool CAMEFROMRTL;               // raised by the runtime itself
  bool NESTED;                    // the report has made its debugger notification
  uintptr_t EXCPTADDR;            // the address that the report shows
  uintptr_t RTLEXCPTADDR;         // the call instruction of the failing run-time operation
  CONTEXT CONTEXTRECORD;          // a copy of the failing thread's context
  uint16_t ERRORCODE;             // EINOUTERROR and its descendants: the failed operation's code
};

// A new object of the kind with its class's message, from `heap` (the run
// time's heap, null before the start-up made it). When the heap cannot give
// even that, one object kept aside stands in.
ExceptionObject* NewException(ExceptionClass kind, HANDLE heap);
// Whether the object is the one kept aside (never given back to the heap).
bool IsReserveObject(const ExceptionObject* object);

// "$" and exactly eight upper-case hexadecimal digits of the value's low 32 bits.
ShortText HexText(uintptr_t value);
// CR LF, "at CS:EIP  =", the code segment and the address, each as HexText.
// In the 64-bit Windows test build (cmake/mingw-w64-x86_64.cmake) an address
// wider than 32 bits shows only its low 32 bits: a known limit of that build.
ShortText LocationText(DWORD code_segment, uintptr_t address);
// The same texts appended in place: the filter may run on the little stack
// that an exhausted one has left.
void AppendHexText(ShortText& text, uintptr_t value);
void AppendLocationText(ShortText& text, DWORD code_segment, uintptr_t address);

// The exit status after the report: the failure code of the same kind (216
// access violation, 200 division by zero, 215 integer overflow, 202 stack
// fault, 205 to 209 the float kinds), 217 for every other failure.
int ReportStatus(const ExceptionObject& object);
