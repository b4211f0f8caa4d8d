// A test program of the Windows target: started like GRENLIX, it meets the
// failure that its first argument word names inside the driver's frame, so
// that the exception report can be checked on this host and under Wine.
#include "runtime/runtime.h"
#include "runtime/win32/exceptions.h"
#include "runtime/win32/kernel32.h"

namespace {

#define PROCESSOR_FAULT __attribute__((noinline, no_sanitize("undefined", "address")))

PROCESSOR_FAULT void WriteNowhere() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}
PROCESSOR_FAULT void DivideByZero() {
  volatile int dividend = 1000, zero = 0;
  volatile int quotient = dividend / zero;
  (void)quotient;
}
PROCESSOR_FAULT void Breakpoint() { __asm__ volatile("int3"); }
__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (depth > 100000000) return 0;
  return Recurse(depth + 1) + frame[0];
}
__attribute__((noinline)) void ExhaustHeap() {
#ifndef _WIN32
  HostHeapRefuseAllocations(true);
#endif
  AllocateFromHeap(0xFFFFFF00u);
}
__attribute__((noinline)) void ReleaseForeignPointer() {
  static char not_from_the_heap[64];
  ReleaseToHeap(not_from_the_heap + 16);
}
__attribute__((noinline)) void OpenMissingFile() {
  TextFile missing;
  AssignName(missing, "no-such-file");
  OpenForReading(missing);
}

void Fail() {
  const ShortText word = ArgumentWord(1);
  if (word == ShortText("access")) WriteNowhere();
  if (word == ShortText("divide")) DivideByZero();
  if (word == ShortText("breakpoint")) Breakpoint();
  if (word == ShortText("stack")) Recurse(0);
  if (word == ShortText("memory")) ExhaustHeap();
  if (word == ShortText("pointer")) ReleaseForeignPointer();
  if (word == ShortText("file")) OpenMissingFile();
  WriteText(StandardOutput, "no failure met");
  WriteLineEnd(StandardOutput);
  EndProgram(0);
}

}  // namespace

int main(int argc, char** argv) {
  StartUp(argc, argv);
  RunProtected(Fail);
}
