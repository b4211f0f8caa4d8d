#include "runtime/win32/run_time_heap.h"

#include "runtime/caller_address.h"
#include "runtime/win32/exception_frames.h"

namespace {

HANDLE run_time_heap = nullptr;

}  // namespace

bool CreateRunTimeHeap() {
  run_time_heap = HeapCreate(0, 8192, 0);
  return run_time_heap != nullptr;
}

HANDLE RunTimeHeap() { return run_time_heap; }

__attribute__((noinline)) void* AllocateFromHeap(uint32_t size) {
  void* memory = HeapAlloc(run_time_heap, 0, (size + 7u) & ~7u);
  if (memory == nullptr) RaiseRunTimeFailure(ExceptionClass::kEOUTOFMEMORY, CALLER_ADDRESS(), 0);
  return memory;
}

__attribute__((noinline)) void ReleaseToHeap(void* memory) {
  if (!HeapFree(run_time_heap, 0, memory))
    RaiseRunTimeFailure(ExceptionClass::kEINVALIDPOINTER, CALLER_ADDRESS(), 0);
}
