// The interrupted thread's registers in the context this system hands to a signal
// routine (or that getcontext fills).
#include <ucontext.h>

#include "host/host_signals.h"

namespace host {
namespace {

#if defined(__x86_64__)
constexpr int kInstruction = REG_RIP, kStack = REG_RSP, kFrame = REG_RBP;
uint32_t CodeSegment(const mcontext_t& registers) { return registers.gregs[REG_CSGSFS] & 0xFFFF; }
#elif defined(__i386__)
constexpr int kInstruction = REG_EIP, kStack = REG_ESP, kFrame = REG_EBP;
uint32_t CodeSegment(const mcontext_t& registers) { return registers.gregs[REG_CS] & 0xFFFF; }
#else
#error "the host layer's signals know the registers of x86 processors only"
#endif

}  // namespace

Registers RegistersOf(const void* signal_context) {
  const mcontext_t& registers = static_cast<const ucontext_t*>(signal_context)->uc_mcontext;
  return {static_cast<uintptr_t>(registers.gregs[kInstruction]),
          static_cast<uintptr_t>(registers.gregs[kStack]),
          static_cast<uintptr_t>(registers.gregs[kFrame]), CodeSegment(registers)};
}

void ResumeWith(void* signal_context, const Registers& resumed) {
  mcontext_t& registers = static_cast<ucontext_t*>(signal_context)->uc_mcontext;
  registers.gregs[kInstruction] = static_cast<greg_t>(resumed.instruction);
  registers.gregs[kStack] = static_cast<greg_t>(resumed.stack);
  registers.gregs[kFrame] = static_cast<greg_t>(resumed.frame);
}

}  // namespace host
