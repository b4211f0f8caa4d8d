#include "runtime/code_address.h"

#include <ucontext.h>

// Placed by the linker at the first byte of the loaded image.
extern "C" const char __executable_start[];

uint32_t ImageOffset(const void* code_address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code_address) -
                               reinterpret_cast<uintptr_t>(__executable_start));
}

const void* InterruptedInstruction(const void* signal_context) {
  const auto* context = static_cast<const ucontext_t*>(signal_context);
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void*>(context->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(context->uc_mcontext.pc);
#else
  (void)context;
  return nullptr;
#endif
}
