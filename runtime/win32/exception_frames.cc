#include "runtime/win32/exception_frames.h"

#include <csetjmp>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRENLIX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(GRENLIX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define UNPOISON_STACK(from, to) \
  __asan_unpoison_memory_region(reinterpret_cast<void*>(from), (to) - (from))
#else
#define UNPOISON_STACK(from, to) ((void)(from), (void)(to))
#endif

namespace {

struct ExceptionFrame {
  ExceptionFrame* older;
  DWORD owner;              // the thread that registered it
  std::jmp_buf handler;     // where the handler continues, with the frame and stack pointers
  uintptr_t stack_pointer;  // below the protecting routine's own frame
  uint16_t float_control;   // the x87 control word
  uint32_t sse_control;     // and the SSE control and status register, where there is one
  ExceptionObject* object;  // what reached the frame
};

HANDLE frame_lock = nullptr;
HANDLE object_heap = nullptr;
ExceptionReport unframed_report = nullptr;
ExceptionFrame* newest_frame = nullptr;
// The frame that ResumeAtFrame continues at, set by the filter.
ExceptionFrame* volatile resuming_frame = nullptr;

class FrameListLock {
 public:
  FrameListLock()
      : held_(frame_lock != nullptr && WaitForSingleObject(frame_lock, INFINITE) == WAIT_OBJECT_0) {
  }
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

// A direct near call is five bytes long.
uintptr_t CallInstructionOf(const void* return_address) {
  return reinterpret_cast<uintptr_t>(return_address) - 5;
}

// Removes the frame whichever way its block is left: also when the block is
// unwound past, as a test's in-process ending is.
class FrameRegistration {
 public:
  explicit FrameRegistration(ExceptionFrame* frame) : frame_(frame) {}
  ~FrameRegistration() { RemoveFrame(frame_); }
  FrameRegistration(const FrameRegistration&) = delete;
  FrameRegistration& operator=(const FrameRegistration&) = delete;

 private:
  ExceptionFrame* frame_;
};

}  // namespace

void InstallExceptionHandling(HANDLE heap, ExceptionReport report) {
  object_heap = heap;
  unframed_report = report;
  frame_lock = CreateMutexA(nullptr, false, nullptr);
  SetUnhandledExceptionFilter(ExceptionFilter);
}

LONG WINAPI ExceptionFilter(PEXCEPTION_POINTERS pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  CONTEXT* context = pointers->ContextRecord;
  if (!AnyFrame() || record->ExceptionFlags == EXCEPTION_NONCONTINUABLE)
    return EXCEPTION_CONTINUE_SEARCH;
  ExceptionFrame* frame = ChooseFrame();
  if (frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  if (record->ExceptionCode == kDebuggerNotification) return EXCEPTION_CONTINUE_EXECUTION;
  ExceptionClass kind;
  if (!ClassOfExceptionCode(record->ExceptionCode, &kind)) return EXCEPTION_CONTINUE_SEARCH;

  // The class's message followed by the location text.
  const uintptr_t address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  ExceptionObject* object = NewException(kind, object_heap);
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
  // registers under their 64-bit names. This system's stand-in keeps the 32-bit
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
  FrameRegistration registration(&frame);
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
  if (frame == nullptr) {
    unframed_report(object);
    std::abort();  // the report ends the program
  }
  ContinueAtFrame(frame, object);
}

void RaiseRunTimeFailure(ExceptionClass kind, const void* return_address, int error_code) {
  ExceptionObject* object = NewException(kind, object_heap);
  object->CAMEFROMRTL = true;
  object->RTLEXCPTADDR = CallInstructionOf(return_address);
  if (InheritsFrom(kind, ExceptionClass::kEINOUTERROR))
    object->ERRORCODE = static_cast<uint16_t>(error_code);
  RaiseFailure(object);
}
