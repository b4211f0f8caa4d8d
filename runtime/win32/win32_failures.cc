#include "runtime/win32/win32_failures.h"

#include "runtime/runtime.h"
#include "runtime/win32/console_writer.h"

namespace {

[[noreturn]] void Report(const char* message) {
  TheConsoleWriter.Write("Exception occured: ", 19);
  for (const char* c = message; *c != '\0'; ++c) TheConsoleWriter.Write(c, 1);
  TheConsoleWriter.Write("\r\nProgram is terminated.\r\n", 26);
  EndProgram(217);
}

}  // namespace

void InstallExceptionHandling() {}

void RaiseCheckedFailure(int /*code*/, CheckedFailure kind) {
  switch (kind) {
    case CheckedFailure::kFileNotFound: Report("File not found (EFileNotFound)");
    case CheckedFailure::kInvalidFileName: Report("Invalid file name (EInvalidFileName)");
    case CheckedFailure::kInOut: break;
  }
  Report("Input/Output error (EInOutError)");
}

void* AllocateFromHeap(uint32_t size) {
  void* memory = HeapAlloc(RunTimeHeap(), 0, (size + 7u) & ~7u);
  if (memory == nullptr) Report("Out of memory (EOutOfMemory)");
  return memory;
}

void ReleaseToHeap(void* memory) {
  if (!HeapFree(RunTimeHeap(), 0, memory)) Report("Invalid pointer operation (EInvalidPointer)");
}
