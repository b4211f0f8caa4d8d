#include "host/host_signals.h"

#include "host/host_children.h"
#include "host/host_files.h"
#include "host/host_memory.h"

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
  void* memory = TakeMemory(kOwnStackSize);
  if (memory == nullptr) return;
  own.ss_sp = memory;
  own.ss_size = kOwnStackSize;
  sigaltstack(&own, nullptr);
}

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
  StopChildren();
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

}  // namespace host
