// KERNEL32 as this system stands in for it: the system's exceptions. A signal
// that the processor raises, or that is sent to the process, reaches the
// unhandled-exception filter as the system's exception of that kind, on an
// alternate stack so that an exhausted stack is reported too. A filter that
// answers "continue execution" has the thread resumed with the registers it
// left in the context; any other answer, or no filter, leaves the signal to
// this system's default, as Windows' default handling ends the process. The
// break (SIGINT) is not an exception.
#include <ucontext.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "host/host_signals.h"
#include "runtime/win32/kernel32.h"

namespace {

constexpr int kExceptionSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
// A fault this close to the stack pointer is the stack running into its guard.
constexpr uintptr_t kStackGuardReach = 64 * 1024;

LPTOP_LEVEL_EXCEPTION_FILTER unhandled_filter = nullptr;
bool signals_installed = false;

CONTEXT ContextOf(const host::Registers& registers) {
  CONTEXT context{};
  context.SegCs = registers.code_segment;
  context.Eip = registers.instruction;
  context.Esp = registers.stack;
  context.Ebp = registers.frame;
  return context;
}

host::Registers RegistersOf(const CONTEXT& context) {
  return {static_cast<uintptr_t>(context.Eip), static_cast<uintptr_t>(context.Esp),
          static_cast<uintptr_t>(context.Ebp), context.SegCs};
}

void OnExceptionSignal(int signal_number, siginfo_t* info, void* signal_context) {
  const host::Registers registers = host::RegistersOf(signal_context);
  const bool from_processor = host::FromProcessor(*info);
  const uintptr_t fault = reinterpret_cast<uintptr_t>(info->si_addr);
  const bool at_stack_guard = signal_number == SIGSEGV && from_processor &&
                              fault + kStackGuardReach >= registers.stack &&
                              fault <= registers.stack + kStackGuardReach;

  EXCEPTION_RECORD record{};
  record.ExceptionCode =
      SignalExceptionCode(signal_number, from_processor ? info->si_code : 0, at_stack_guard);
  record.ExceptionAddress = reinterpret_cast<PVOID>(registers.instruction);
  // The processor leaves the instruction pointer after a breakpoint instruction;
  // the system reports the instruction itself.
  if (signal_number == SIGTRAP && info->si_code == SI_KERNEL) {
    record.ExceptionAddress = reinterpret_cast<PVOID>(registers.instruction - 1);
  }
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
      record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = 0;  // this system does not tell reading from writing
    record.ExceptionInformation[1] = from_processor ? fault : 0;
  }
  CONTEXT context = ContextOf(registers);
  EXCEPTION_POINTERS pointers = {&record, &context};

  LPTOP_LEVEL_EXCEPTION_FILTER filter = unhandled_filter;
  if (record.ExceptionCode != 0 && filter != nullptr &&
      filter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) {
    host::ResumeWith(signal_context, RegistersOf(context));
    return;
  }
  host::EndBySignal(signal_number);
}

void InstallExceptionSignals() {
  if (signals_installed) return;
  signals_installed = true;
  for (int number : kExceptionSignals)
    host::ClaimSignal(number, OnExceptionSignal, host::kSignalOwnStack);
}

}  // namespace

DWORD SignalExceptionCode(int signal_number, int detail, bool at_stack_guard) {
  switch (signal_number) {
    case SIGSEGV: return at_stack_guard ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
      return detail == ILL_PRVOPC || detail == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                          : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP: return detail == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    case SIGFPE:
      switch (detail) {
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_INT_DIVIDE_BY_ZERO;
      }
    default: return 0;
  }
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  LPTOP_LEVEL_EXCEPTION_FILTER previous = unhandled_filter;
  unhandled_filter = filter;
  if (filter != nullptr) InstallExceptionSignals();
  return previous;
}

// Without a debugger a raised exception goes straight to the unhandled-exception
// filter. Continuing with the context unchanged returns to the caller; a changed
// context is resumed where it points.
void WINAPI RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR* arguments) {
  ucontext_t here;
  getcontext(&here);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = code;
  record.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = __builtin_extract_return_addr(__builtin_return_address(0));
  record.NumberParameters =
      count < EXCEPTION_MAXIMUM_PARAMETERS ? count : EXCEPTION_MAXIMUM_PARAMETERS;
  for (DWORD i = 0; i < record.NumberParameters; ++i) record.ExceptionInformation[i] = arguments[i];
  CONTEXT context = ContextOf(host::RegistersOf(&here));
  uint16_t code_segment = 0;
  __asm__("mov %%cs, %0" : "=r"(code_segment));
  context.SegCs = code_segment;  // not among the registers that getcontext keeps
  context.Eip = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
  const CONTEXT raised = context;
  EXCEPTION_POINTERS pointers = {&record, &context};
  LPTOP_LEVEL_EXCEPTION_FILTER filter = unhandled_filter;
  if (filter != nullptr && filter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) {
    if (context.Eip == raised.Eip && context.Esp == raised.Esp && context.Ebp == raised.Ebp) return;
    host::ResumeWith(&here, RegistersOf(context));
    setcontext(&here);
  }
  host::EndBySignal(SIGABRT);
  abort();
}
