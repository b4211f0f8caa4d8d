#include "runtime/win32/exceptions.h"

#include <csetjmp>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRENLIX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(GRENLIX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define UNPOISON_STACK(from, to) __asan_unpoison_memory_region(reinterpret_cast<void*>(from), (to) - (from))
#else
#define UNPOISON_STACK(from, to) ((void)(from), (void)(to))
#endif

#include "runtime/code_address.h"
#include "runtime/runtime.h"
#include "runtime/win32/console_writer.h"

namespace {

// The report's own notification of a debugger.
constexpr DWORD kDebuggerNotification = 0xE0000000;

constexpr int kOtherFailureStatus = 217;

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
    {C::kEINVALIDOPCODE, C::kEFAULT, "EINVALIDOPCODE", "Invalid instruction exception (EInvalidOpCode) occured"},
    {C::kEBREAKPOINT, C::kEPROCESSOREXCEPTION, "EBREAKPOINT", "Breakpoint exception (EBreakPoint) occured"},
    {C::kESINGLESTEP, C::kEPROCESSOREXCEPTION, "ESINGLESTEP", "Single step exception (ESingleStep) occured"},
    {C::kEINTERROR, C::kEXCEPTION, "EINTERROR", ""},
    {C::kEDIVBYZERO, C::kEINTERROR, "EDIVBYZERO", "Integer divide by zero exception (EDivByZero) occured"},
    {C::kEINTOVERFLOW, C::kEINTERROR, "EINTOVERFLOW", "Integer overflow exception (EIntOverFlow) occured"},
    {C::kEMATHERROR, C::kEXCEPTION, "EMATHERROR", "General float exception (EMathError) occured"},
    {C::kEINVALIDOP, C::kEMATHERROR, "EINVALIDOP", "Float invalid operation exception (EInvalidOp) occured"},
    {C::kEZERODIVIDE, C::kEMATHERROR, "EZERODIVIDE", "Float zero divide exception (EZeroDivide) occured"},
    {C::kEOVERFLOW, C::kEMATHERROR, "EOVERFLOW", "Float overflow exception (EOverFlow) occured"},
    {C::kEUNDERFLOW, C::kEMATHERROR, "EUNDERFLOW", "Float underflow exception (EUnderFlow) occured"},
    {C::kEOUTOFMEMORY, C::kEXCEPTION, "EOUTOFMEMORY", "Out of memory (EOutOfMemory)"},
    {C::kEINVALIDPOINTER, C::kEXCEPTION, "EINVALIDPOINTER", "Invalid pointer operation (EInvalidPointer)"},
    {C::kEINOUTERROR, C::kEXCEPTION, "EINOUTERROR", "Input/Output error (EInOutError)"},
    {C::kEFILENOTFOUND, C::kEINOUTERROR, "EFILENOTFOUND", "File not found (EFileNotFound)"},
    {C::kEINVALIDFILENAME, C::kEINOUTERROR, "EINVALIDFILENAME", "Invalid file name (EInvalidFileName)"},
};

const ClassInfo& Info(ExceptionClass kind) { return kClasses[static_cast<int>(kind)]; }

struct CodeClass {
  DWORD code;
  ExceptionClass kind;
  int status;  // of the ending after the report
};

constexpr CodeClass kCodeClasses[] = {
    {EXCEPTION_ACCESS_VIOLATION, C::kEGPFAULT, 216},
    {EXCEPTION_STACK_OVERFLOW, C::kESTACKFAULT, 202},
    {EXCEPTION_IN_PAGE_ERROR, C::kEPAGEFAULT, kOtherFailureStatus},
    {EXCEPTION_ILLEGAL_INSTRUCTION, C::kEINVALIDOPCODE, kOtherFailureStatus},
    {EXCEPTION_PRIV_INSTRUCTION, C::kEINVALIDOPCODE, kOtherFailureStatus},
    {EXCEPTION_BREAKPOINT, C::kEBREAKPOINT, kOtherFailureStatus},
    {EXCEPTION_SINGLE_STEP, C::kESINGLESTEP, kOtherFailureStatus},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, C::kEDIVBYZERO, 200},
    {EXCEPTION_INT_OVERFLOW, C::kEINTOVERFLOW, 215},
    {EXCEPTION_FLT_DENORMAL_OPERAND, C::kEMATHERROR, 209},
    {EXCEPTION_FLT_INEXACT_RESULT, C::kEMATHERROR, 208},
    {EXCEPTION_FLT_STACK_CHECK, C::kEMATHERROR, 206},
    {EXCEPTION_FLT_INVALID_OPERATION, C::kEINVALIDOP, 207},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, C::kEZERODIVIDE, 200},
    {EXCEPTION_FLT_OVERFLOW, C::kEOVERFLOW, 205},
    {EXCEPTION_FLT_UNDERFLOW, C::kEUNDERFLOW, 206},
};

const CodeClass* FindCode(DWORD code) {
  for (const CodeClass& entry : kCodeClasses) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// The texts are appended in place: the filter may run on the little stack that
// an exhausted one has left.
void AppendHexText(ShortText& text, uintptr_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  const uint32_t low = static_cast<uint32_t>(value);
  text.Append('$');
  for (int shift = 28; shift >= 0; shift -= 4) text.Append(kDigits[(low >> shift) & 0xF]);
}

void AppendLocationText(ShortText& text, DWORD code_segment, uintptr_t address) {
  text.Append("\r\nat CS:EIP  =", 14);
  AppendHexText(text, code_segment);
  text.Append(':');
  AppendHexText(text, address);
}

// ---------------------------------------------------------------------------
// Exception objects

// Used when the heap cannot give even the exception object.
ExceptionObject reserve_object;

ExceptionObject* NewException(ExceptionClass kind) {
  void* memory = nullptr;
  if (RunTimeHeap() != nullptr) memory = HeapAlloc(RunTimeHeap(), 0, (sizeof(ExceptionObject) + 7u) & ~7u);
  if (memory == nullptr) memory = &reserve_object;
  auto* object = new (memory) ExceptionObject{};
  object->CLASS = kind;
  object->FMESSAGE = ClassMessage(kind);
  return object;
}

// A direct near call is five bytes long.
uintptr_t CallInstructionOf(const void* return_address) {
  return reinterpret_cast<uintptr_t>(return_address) - 5;
}

[[noreturn]] void RaiseRunTimeFailure(ExceptionClass kind, const void* return_address, int error_code) {
  ExceptionObject* object = NewException(kind);
  object->CAMEFROMRTL = true;
  object->RTLEXCPTADDR = CallInstructionOf(return_address);
  if (InheritsFrom(kind, C::kEINOUTERROR)) object->ERRORCODE = static_cast<uint16_t>(error_code);
  RaiseFailure(object);
}

// ---------------------------------------------------------------------------
// Frames

struct ExceptionFrame {
  ExceptionFrame* older;
  DWORD owner;                  // the thread that registered it
  std::jmp_buf handler;         // where the handler continues, with the frame and stack pointers
  uintptr_t stack_pointer;      // below the protecting routine's own frame
  uint16_t float_control;       // the x87 control word
  uint32_t sse_control;         // and the SSE control and status register, where there is one
  ExceptionObject* object;      // what reached the frame
};

HANDLE frame_lock = nullptr;
ExceptionFrame* newest_frame = nullptr;
// The frame that ResumeAtFrame continues at, set by the filter.
ExceptionFrame* volatile resuming_frame = nullptr;

class FrameListLock {
 public:
  FrameListLock() : held_(frame_lock != nullptr && WaitForSingleObject(frame_lock, INFINITE) == WAIT_OBJECT_0) {}
  ~FrameListLock() {
    if (held_) ReleaseMutex(frame_lock);
  }
  FrameListLock(const FrameListLock&) = delete;
  FrameListLock& operator=(const FrameListLock&) = delete;

 private:
  bool held_;
};

void SaveFloatState(ExceptionFrame* frame) {
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("fnstcw %0" : "=m"(frame->float_control));
#if defined(__SSE__)
  __asm__ volatile("stmxcsr %0" : "=m"(frame->sse_control));
#endif
#else
  (void)frame;
#endif
}

void RestoreFloatState(const ExceptionFrame* frame) {
#if defined(__i386__) || defined(__x86_64__)
  uint16_t control = frame->float_control;
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control));
#if defined(__SSE__)
  uint32_t sse = frame->sse_control & ~0x3Fu;  // the control bits, no pending flags
  __asm__ volatile("ldmxcsr %0" : : "m"(sse));
#endif
#else
  (void)frame;
#endif
}

// Called from RunInFrame, so that its own frame lies below the protecting
// routine's: the handler's code may run from there downwards.
__attribute__((noinline)) void RegisterFrame(ExceptionFrame* frame) {
  volatile char here = 0;
  frame->stack_pointer = reinterpret_cast<uintptr_t>(&here);
  frame->owner = GetCurrentThreadId();
  frame->object = nullptr;
  SaveFloatState(frame);
  FrameListLock lock;
  frame->older = newest_frame;
  newest_frame = frame;
}

void RemoveFrame(ExceptionFrame* frame) {
  FrameListLock lock;
  for (ExceptionFrame** link = &newest_frame; *link != nullptr; link = &(*link)->older) {
    if (*link == frame) {
      *link = frame->older;
      return;
    }
  }
}

bool AnyFrame() {
  FrameListLock lock;
  return newest_frame != nullptr;
}

// The newest frame of the current thread; else the oldest frame; else none.
ExceptionFrame* ChooseFrame() {
  FrameListLock lock;
  const DWORD thread = GetCurrentThreadId();
  ExceptionFrame* oldest = nullptr;
  for (ExceptionFrame* frame = newest_frame; frame != nullptr; frame = frame->older) {
    if (frame->owner == thread) return frame;
    oldest = frame;
  }
  return oldest;
}

[[noreturn]] void ContinueAtFrame(ExceptionFrame* frame, ExceptionObject* object) {
  frame->object = object;
  std::longjmp(frame->handler, 1);
}

// Where the filter lets the failing thread continue: from here the frame's
// handler is reached with its own frame and stack pointers.
[[noreturn]] void ResumeAtFrame() {
  ExceptionFrame* frame = resuming_frame;
  std::longjmp(frame->handler, 1);
}

// The stack from which ResumeAtFrame runs: well below the protecting routine's
// frame, aligned as a call would leave it.
uintptr_t ResumeStackPointer(const ExceptionFrame* frame) {
  uintptr_t top = (frame->stack_pointer - 512) & ~static_cast<uintptr_t>(15);
  return top - sizeof(void*);
}

struct RunArguments {
  void (*run)();
};

void CallRun(void* data) { static_cast<RunArguments*>(data)->run(); }

// The report's notification: a debugger, if one is there, sees the run-time
// address and the message.
void NotifyDebugger(void* data) {
  auto* object = static_cast<ExceptionObject*>(data);
  const ULONG_PTR arguments[2] = {static_cast<ULONG_PTR>(object->RTLEXCPTADDR),
                                  reinterpret_cast<ULONG_PTR>(&object->FMESSAGE)};
  RaiseException(kDebuggerNotification, 0, 2, arguments);
}

}  // namespace

// ---------------------------------------------------------------------------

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
  if (object.CAMEFROMRTL) return kOtherFailureStatus;
  const CodeClass* entry = FindCode(object.EXCPTNUM);
  return entry == nullptr ? kOtherFailureStatus : entry->status;
}

void InstallExceptionHandling() {
  frame_lock = CreateMutexA(nullptr, false, nullptr);
  SetUnhandledExceptionFilter(ExceptionFilter);
}

LONG WINAPI ExceptionFilter(PEXCEPTION_POINTERS pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  CONTEXT* context = pointers->ContextRecord;
  if (!AnyFrame() || record->ExceptionFlags == EXCEPTION_NONCONTINUABLE) return EXCEPTION_CONTINUE_SEARCH;
  ExceptionFrame* frame = ChooseFrame();
  if (frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  if (record->ExceptionCode == kDebuggerNotification) return EXCEPTION_CONTINUE_EXECUTION;
  ExceptionClass kind;
  if (!ClassOfExceptionCode(record->ExceptionCode, &kind)) return EXCEPTION_CONTINUE_SEARCH;

  // The class's message followed by the location text.
  const uintptr_t address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  ExceptionObject* object = NewException(kind);
  AppendLocationText(object->FMESSAGE, context->SegCs, address);
  object->REPORTRECORD = *record;
  object->EXCPTNUM = record->ExceptionCode;
  object->CONTEXTRECORD = *context;
  object->EXCPTADDR = address;
  frame->object = object;

  resuming_frame = frame;
  const uintptr_t stack = ResumeStackPointer(frame);
  // The abandoned frames below the protecting routine's are free stack again
  // (for AddressSanitizer too, which still marks their variables).
#if defined(_WIN64)
  // The 64-bit Windows test build (cmake/mingw-w64-x86_64.cmake): the same
  // registers under their 64-bit names. This host's stand-in keeps the 32-bit
  // names at full width.
  const uintptr_t failing_stack = static_cast<uintptr_t>(context->Rsp);
  if (failing_stack < frame->stack_pointer) UNPOISON_STACK(failing_stack, frame->stack_pointer);
  context->Rip = static_cast<decltype(context->Rip)>(reinterpret_cast<uintptr_t>(&ResumeAtFrame));
  context->Rsp = static_cast<decltype(context->Rsp)>(stack);
  context->Rbp = static_cast<decltype(context->Rbp)>(frame->stack_pointer);
#else
  const uintptr_t failing_stack = static_cast<uintptr_t>(context->Esp);
  if (failing_stack < frame->stack_pointer) UNPOISON_STACK(failing_stack, frame->stack_pointer);
  context->Eip = static_cast<decltype(context->Eip)>(reinterpret_cast<uintptr_t>(&ResumeAtFrame));
  context->Esp = static_cast<decltype(context->Esp)>(stack);
  context->Ebp = static_cast<decltype(context->Ebp)>(frame->stack_pointer);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

ExceptionObject* RunInFrame(void (*body)(void*), void* data) {
  ExceptionFrame frame;
#if defined(_WIN64)
  // In the 64-bit test build a jump buffer with a frame would make longjmp
  // unwind the frames by their unwind data, which the filter's resumption has
  // left behind; without one it only restores the registers, as on i686.
  if (_setjmp(frame.handler, nullptr) == 0) {
#else
  if (setjmp(frame.handler) == 0) {
#endif
    RegisterFrame(&frame);
    body(data);
    RemoveFrame(&frame);
    return nullptr;
  }
  // The handler: reached by longjmp with this routine's own registers.
  ExceptionFrame* volatile reached = &frame;
  RestoreFloatState(reached);
  ExceptionObject* object = reached->object;
  RemoveFrame(reached);
  return object;
}

void RaiseFailure(ExceptionObject* object) {
  ExceptionFrame* frame = ChooseFrame();
  if (frame == nullptr) ReportException(object);
  ContinueAtFrame(frame, object);
}

void ReportException(ExceptionObject* object) {
  if (object->CAMEFROMRTL && !object->NESTED) {
    object->NESTED = true;
    ExceptionObject* caught = RunInFrame(NotifyDebugger, object);
    if (caught != nullptr && caught != &reserve_object) ReleaseToHeap(caught);
  }
  object->EXCPTADDR = object->RTLEXCPTADDR;
  ShortText text("Exception occured: ");
  text.Append(object->FMESSAGE.Data(), object->FMESSAGE.Length());
  if (object->EXCPTADDR != 0) {
    text.Append(" at ", 4);
    AppendHexText(text, object->EXCPTADDR);
  }
  text.Append("\r\nProgram is terminated.", 24);
  TheConsoleWriter.Write(text.Data(), static_cast<DWORD>(text.Length()));
  TheConsoleWriter.Write("\r\n", 2);
  EndProgram(ReportStatus(*object));
}

void RunProtected(void (*run)()) {
  RunArguments arguments = {run};
  ExceptionObject* object = RunInFrame(CallRun, &arguments);
  if (object == nullptr) EndProgram(0);
  ReportException(object);
}

__attribute__((noinline)) void RaiseCheckedFailure(int code, CheckedFailure kind) {
  const void* caller = CALLER_ADDRESS();
  switch (kind) {
    case CheckedFailure::kFileNotFound: RaiseRunTimeFailure(C::kEFILENOTFOUND, caller, code);
    case CheckedFailure::kInvalidFileName: RaiseRunTimeFailure(C::kEINVALIDFILENAME, caller, code);
    case CheckedFailure::kInOut: break;
  }
  RaiseRunTimeFailure(C::kEINOUTERROR, caller, code);
}

__attribute__((noinline)) void* AllocateFromHeap(uint32_t size) {
  void* memory = HeapAlloc(RunTimeHeap(), 0, (size + 7u) & ~7u);
  if (memory == nullptr) RaiseRunTimeFailure(C::kEOUTOFMEMORY, CALLER_ADDRESS(), 0);
  return memory;
}

__attribute__((noinline)) void ReleaseToHeap(void* memory) {
  if (!HeapFree(RunTimeHeap(), 0, memory)) RaiseRunTimeFailure(C::kEINVALIDPOINTER, CALLER_ADDRESS(), 0);
}
