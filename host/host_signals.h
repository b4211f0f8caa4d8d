// This system's signals as the three stand-ins use them to stand in for their
// platforms' interrupts and exceptions: claiming a signal for a routine of the
// stand-in (and giving it back exactly as the process had it), the registers
// of the interrupted thread, and the default ending that a signal nobody takes
// leads to. Besides the host layer, only the stand-ins include this (and the
// in-memory test platform, which implements it).
#pragma once

#include <csignal>
#include <cstdint>

namespace host {

using SignalRoutine = void (*)(int signal, siginfo_t* info, void* context);

enum SignalOptions : unsigned {
  kSignalPlain = 0,
  // The signal may come again while its routine runs (a fault inside the
  // ending of an earlier one).
  kSignalNotHeldBack = 1,
  // The routine runs on a stack of its own, so that an exhausted stack is
  // reported too.
  kSignalOwnStack = 2,
};

// The routine takes the signal from now on; the disposition it replaced (the
// host layer's own, or the one the process was started with) is kept for
// ReleaseSignal.
void ClaimSignal(int signal, SignalRoutine routine, unsigned options);
// Puts back the disposition that ClaimSignal replaced, exactly.
void ReleaseSignal(int signal);
// True when the process was started with the signal ignored.
bool SignalIgnored(int signal);

// The signal's default action, as the system's own handling of something no
// handler took: files that were to replace others and were not committed are
// dropped, and the process ends by the signal once the routine that calls this
// returns (or at once, outside a routine).
void EndBySignal(int signal);

// The interrupted thread's registers, read from and written back to the
// context that this system hands to a signal routine (its third argument).
struct Registers {
  uintptr_t instruction;
  uintptr_t stack;
  uintptr_t frame;
  uint32_t code_segment;
};
Registers RegistersOf(const void* signal_context);
// Sets the instruction, stack and frame pointers that the thread resumes with.
void ResumeWith(void* signal_context, const Registers& registers);

// The instruction at which a signal stopped the program: the faulting one for
// a fault, wherever the program was for a signal sent from outside.
inline const void* InterruptedInstruction(const void* signal_context) {
  return reinterpret_cast<const void*>(RegistersOf(signal_context).instruction);
}

// Whether the kernel raised the signal for a fault of the program, rather than
// another process (or the program itself) sending it: only then does the
// signal's detail (si_code) tell what happened.
inline bool FromProcessor(const siginfo_t& info) { return info.si_code > 0; }

}  // namespace host
