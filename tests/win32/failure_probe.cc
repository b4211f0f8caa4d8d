// A test program of the Windows target: started like GRENLIX, it meets the
// failure that its first argument word names inside the driver's frame, so
// that the exception report can be checked on this system and under Wine.
#include "runtime/runtime.h"
#include "runtime/testing/processor_faults.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/runtime_heap.h"

namespace {

__attribute__((noinline)) void ExhaustHeap() {
#ifndef _WIN32
  RefuseHeapAllocationsForTests(true);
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
