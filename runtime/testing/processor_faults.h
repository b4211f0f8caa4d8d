// Procedures that meet a processor fault or overflow the stack, for the tests
// of the endings and exceptions. They stand in an unnamed namespace, so that
// each file that includes this one has its own copies, compiled with its own
// options (the ending tests build them with the stack check's entry hook) and
// lying in its own image, where a report's address is looked for.
#ifndef GRENLIX_RUNTIME_TESTING_PROCESSOR_FAULTS_H_
#define GRENLIX_RUNTIME_TESTING_PROCESSOR_FAULTS_H_

#if !defined(_WIN32) && (defined(__x86_64__) || defined(__i386__)) && __has_include(<cfenv>)
#include <cfenv>
#define GRENLIX_FLOAT_FAULTS 1
#endif

// The faults are meant: a sanitizer must let the processor meet them.
#define PROCESSOR_FAULT __attribute__((noinline, no_sanitize("undefined", "address")))

namespace {

[[maybe_unused]] PROCESSOR_FAULT void WriteNowhere() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

[[maybe_unused]] PROCESSOR_FAULT void DivideByZero() {
  volatile int dividend = 1000, zero = 0;
  volatile int quotient = dividend / zero;
  (void)quotient;
}

// Calls itself with 256 bytes of frame each time until the stack runs out
// (or the stack check ends the run first).
[[maybe_unused]] __attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth > 100000000) return 0;
  return Recurse(depth + 1) + frame[0];
}

[[maybe_unused]] __attribute__((noinline)) void OverflowStack() { Recurse(0); }

#if defined(__x86_64__) || defined(__i386__)
[[maybe_unused]] PROCESSOR_FAULT void Breakpoint() { __asm__ volatile("int3"); }
#endif

#ifdef GRENLIX_FLOAT_FAULTS
// Float exceptions trap only once unmasked; the start-up leaves them masked.
template <int kException>
PROCESSOR_FAULT void FloatFault() {
  feenableexcept(kException);
  volatile double one = 1.0, zero = 0.0, huge = 1e308, tiny = 1e-308, three = 3.0;
  volatile double result = 0;
  switch (kException) {
    case FE_DIVBYZERO: result = one / zero; break;
    case FE_OVERFLOW: result = huge * huge; break;
    case FE_UNDERFLOW: result = tiny * tiny; break;
    case FE_INVALID: result = zero / zero; break;
    case FE_INEXACT: result = one / three; break;
  }
  (void)result;
}
#endif

}  // namespace

#endif  // GRENLIX_RUNTIME_TESTING_PROCESSOR_FAULTS_H_
