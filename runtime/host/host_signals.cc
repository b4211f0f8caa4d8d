#include "runtime/host/host_signals.h"

#include <sys/mman.h>
#include <ucontext.h>

#include "runtime/host/host_files.h"

namespace host {
namespace {

constexpr int kSignals = 65;
constexpr size_t kOwnStackSize = 256 * 1024;

struct Claim {
  bool claimed = false;
  struct sigaction replaced = {};
};
Claim claims[kSignals];

bool own_stack_ready = false;

void PrepareOwnStack() {
  if (own_stack_ready) return;
  own_stack_ready = true;
  stack_t own{};
  void* memory = mmap(nullptr, kOwnStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  own.ss_sp = memory;
  own.ss_size = kOwnStackSize;
  sigaltstack(&own, nullptr);
}

#if defined(__x86_64__)
constexpr int kInstruction = REG_RIP, kStack = REG_RSP, kFrame = REG_RBP;
uint32_t CodeSegment(const mcontext_t& registers) { return registers.gregs[REG_CSGSFS] & 0xFFFF; }
#elif defined(__i386__)
constexpr int kInstruction = REG_EIP, kStack = REG_ESP, kFrame = REG_EBP;
uint32_t CodeSegment(const mcontext_t& registers) { return registers.gregs[REG_CS] & 0xFFFF; }
#else
#error "the host's signal layer knows the registers of x86 hosts only"
#endif

}  // namespace

void ClaimSignal(int signal, SignalRoutine routine, unsigned options) {
  if (signal <= 0 || signal >= kSignals) return;
  if (options & kSignalOwnStack) PrepareOwnStack();
  struct sigaction action = {};
  action.sa_sigaction = routine;
  action.sa_flags = SA_SIGINFO | ((options & kSignalNotHeldBack) ? SA_NODEFER : 0) |
                    ((options & kSignalOwnStack) ? SA_ONSTACK : 0);
  sigemptyset(&action.sa_mask);
  Claim& claim = claims[signal];
  sigaction(signal, &action, &claim.replaced);
  claim.claimed = true;
}

void ReleaseSignal(int signal) {
  if (signal <= 0 || signal >= kSignals || !claims[signal].claimed) return;
  claims[signal].claimed = false;
  sigaction(signal, &claims[signal].replaced, nullptr);
}

bool SignalIgnored(int signal) {
  struct sigaction current;
  if (sigaction(signal, nullptr, &current) != 0) return false;
  const Claim& claim = signal > 0 && signal < kSignals ? claims[signal] : Claim{};
  return (claim.claimed ? claim.replaced.sa_handler : current.sa_handler) == SIG_IGN;
}

void EndBySignal(int signal) {
  AbandonReplacements();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  if (signal > 0 && signal < kSignals) claims[signal].claimed = false;
  // Inside a routine the signal is held back until it returns; a fault then
  // meets the same instruction again and ends the process by its default.
  raise(signal);
}

Registers RegistersOf(const void* signal_context) {
  const mcontext_t& registers = static_cast<const ucontext_t*>(signal_context)->uc_mcontext;
  return {static_cast<uintptr_t>(registers.gregs[kInstruction]), static_cast<uintptr_t>(registers.gregs[kStack]),
          static_cast<uintptr_t>(registers.gregs[kFrame]), CodeSegment(registers)};
}

void ResumeWith(void* signal_context, const Registers& resumed) {
  mcontext_t& registers = static_cast<ucontext_t*>(signal_context)->uc_mcontext;
  registers.gregs[kInstruction] = static_cast<greg_t>(resumed.instruction);
  registers.gregs[kStack] = static_cast<greg_t>(resumed.stack);
  registers.gregs[kFrame] = static_cast<greg_t>(resumed.frame);
}

}  // namespace host
