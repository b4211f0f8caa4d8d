#include "runtime/win32/exception_classes.h"

#include <new>

#include "runtime/common/failure_codes.h"
#include "runtime/number_text.h"

namespace {

struct ClassInfo {
  ExceptionClass kind;
  ExceptionClass parent;
  const char* name;
  const char* message;
};

using C = ExceptionClass;
constexpr ClassInfo kClasses[] = {
    {C::kTOBJECT, C::kTOBJECT, "TOBJECT", ""},
    {C::kEXCEPTION, C::kTOBJECT, "EXCEPTION", ""},
    {C::kEPROCESSOREXCEPTION, C::kEXCEPTION, "EPROCESSOREXCEPTION", ""},
    {C::kEFAULT, C::kEPROCESSOREXCEPTION, "EFAULT", ""},
    {C::kEGPFAULT, C::kEFAULT, "EGPFAULT", "Access violation exception (EGPFault) occured"},
    {C::kESTACKFAULT, C::kEFAULT, "ESTACKFAULT", "Stack fault exception (EStackFault) occured"},
    {C::kEPAGEFAULT, C::kEFAULT, "EPAGEFAULT", "Page fault exception (EPageFault) occured"},
    {C::kEINVALIDOPCODE, C::kEFAULT, "EINVALIDOPCODE",
     "Invalid instruction exception (EInvalidOpCode) occured"},
    {C::kEBREAKPOINT, C::kEPROCESSOREXCEPTION, "EBREAKPOINT",
     "Breakpoint exception (EBreakPoint) occured"},
    {C::kESINGLESTEP, C::kEPROCESSOREXCEPTION, "ESINGLESTEP",
     "Single step exception (ESingleStep) occured"},
    {C::kEINTERROR, C::kEXCEPTION, "EINTERROR", ""},
    {C::kEDIVBYZERO, C::kEINTERROR, "EDIVBYZERO",
     "Integer divide by zero exception (EDivByZero) occured"},
    {C::kEINTOVERFLOW, C::kEINTERROR, "EINTOVERFLOW",
     "Integer overflow exception (EIntOverFlow) occured"},
    {C::kEMATHERROR, C::kEXCEPTION, "EMATHERROR", "General float exception (EMathError) occured"},
    {C::kEINVALIDOP, C::kEMATHERROR, "EINVALIDOP",
     "Float invalid operation exception (EInvalidOp) occured"},
    {C::kEZERODIVIDE, C::kEMATHERROR, "EZERODIVIDE",
     "Float zero divide exception (EZeroDivide) occured"},
    {C::kEOVERFLOW, C::kEMATHERROR, "EOVERFLOW", "Float overflow exception (EOverFlow) occured"},
    {C::kEUNDERFLOW, C::kEMATHERROR, "EUNDERFLOW",
     "Float underflow exception (EUnderFlow) occured"},
    {C::kEOUTOFMEMORY, C::kEXCEPTION, "EOUTOFMEMORY", "Out of memory (EOutOfMemory)"},
    {C::kEINVALIDPOINTER, C::kEXCEPTION, "EINVALIDPOINTER",
     "Invalid pointer operation (EInvalidPointer)"},
    {C::kEINOUTERROR, C::kEXCEPTION, "EINOUTERROR", "Input/Output error (EInOutError)"},
    {C::kEFILENOTFOUND, C::kEINOUTERROR, "EFILENOTFOUND", "File not found (EFileNotFound)"},
    {C::kEINVALIDFILENAME, C::kEINOUTERROR, "EINVALIDFILENAME",
     "Invalid file name (EInvalidFileName)"},
};

const ClassInfo& Info(ExceptionClass kind) { return kClasses[static_cast<int>(kind)]; }

// The system's exceptions that the runtime takes: the class each makes, and
// the kind of failure whose code ends the program after the report.
struct CodeClass {
  DWORD code;
  ExceptionClass kind;
  RuntimeFailure failure;
};

constexpr CodeClass kCodeClasses[] = {
    {EXCEPTION_ACCESS_VIOLATION, C::kEGPFAULT, RuntimeFailure::kAccessViolation},
    {EXCEPTION_STACK_OVERFLOW, C::kESTACKFAULT, RuntimeFailure::kStackOverflow},
    {EXCEPTION_IN_PAGE_ERROR, C::kEPAGEFAULT, RuntimeFailure::kOtherFailure},
    {EXCEPTION_ILLEGAL_INSTRUCTION, C::kEINVALIDOPCODE, RuntimeFailure::kOtherFailure},
    {EXCEPTION_PRIV_INSTRUCTION, C::kEINVALIDOPCODE, RuntimeFailure::kOtherFailure},
    {EXCEPTION_BREAKPOINT, C::kEBREAKPOINT, RuntimeFailure::kOtherFailure},
    {EXCEPTION_SINGLE_STEP, C::kESINGLESTEP, RuntimeFailure::kOtherFailure},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, C::kEDIVBYZERO, RuntimeFailure::kDivisionByZero},
    {EXCEPTION_INT_OVERFLOW, C::kEINTOVERFLOW, RuntimeFailure::kIntegerOverflow},
    {EXCEPTION_FLT_DENORMAL_OPERAND, C::kEMATHERROR, RuntimeFailure::kFloatDenormal},
    {EXCEPTION_FLT_INEXACT_RESULT, C::kEMATHERROR, RuntimeFailure::kFloatInexact},
    {EXCEPTION_FLT_STACK_CHECK, C::kEMATHERROR, RuntimeFailure::kFloatUnderflow},
    {EXCEPTION_FLT_INVALID_OPERATION, C::kEINVALIDOP, RuntimeFailure::kFloatInvalid},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, C::kEZERODIVIDE, RuntimeFailure::kDivisionByZero},
    {EXCEPTION_FLT_OVERFLOW, C::kEOVERFLOW, RuntimeFailure::kFloatOverflow},
    {EXCEPTION_FLT_UNDERFLOW, C::kEUNDERFLOW, RuntimeFailure::kFloatUnderflow},
};

const CodeClass* FindCode(DWORD code) {
  for (const CodeClass& entry : kCodeClasses) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

ExceptionObject reserve_object;

}  // namespace

ExceptionClass ParentOf(ExceptionClass kind) { return Info(kind).parent; }

bool InheritsFrom(ExceptionClass kind, ExceptionClass ancestor) {
  for (;;) {
    if (kind == ancestor) return true;
    if (kind == C::kTOBJECT) return false;
    kind = ParentOf(kind);
  }
}

const char* ClassName(ExceptionClass kind) { return Info(kind).name; }
const char* ClassMessage(ExceptionClass kind) { return Info(kind).message; }

bool ClassOfExceptionCode(DWORD code, ExceptionClass* kind) {
  const CodeClass* entry = FindCode(code);
  if (entry == nullptr) return false;
  *kind = entry->kind;
  return true;
}

ExceptionObject* NewException(ExceptionClass kind, HANDLE heap) {
  void* memory = nullptr;
  if (heap != nullptr) memory = HeapAlloc(heap, 0, (sizeof(ExceptionObject) + 7u) & ~7u);
  if (memory == nullptr) memory = &reserve_object;
  auto* object = new (memory) ExceptionObject{};
  object->CLASS = kind;
  object->FMESSAGE = ClassMessage(kind);
  return object;
}

bool IsReserveObject(const ExceptionObject* object) { return object == &reserve_object; }

void AppendHexText(ShortText& text, uintptr_t value) {
  text.Append('$');
  AppendHex(text, static_cast<uint32_t>(value), 8);
}

void AppendLocationText(ShortText& text, DWORD code_segment, uintptr_t address) {
  text.Append("\r\nat CS:EIP  =", 14);
  AppendHexText(text, code_segment);
  text.Append(':');
  AppendHexText(text, address);
}

ShortText HexText(uintptr_t value) {
  ShortText text;
  AppendHexText(text, value);
  return text;
}

ShortText LocationText(DWORD code_segment, uintptr_t address) {
  ShortText text;
  AppendLocationText(text, code_segment, address);
  return text;
}

int ReportStatus(const ExceptionObject& object) {
  const CodeClass* entry = object.CAMEFROMRTL ? nullptr : FindCode(object.EXCPTNUM);
  return FailureCode(entry == nullptr ? RuntimeFailure::kOtherFailure : entry->failure);
}
