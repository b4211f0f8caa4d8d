#include "runtime/win32/runtime_heap.h"

#include "runtime/common/caller_address.h"
#include "runtime/win32/exception_frames.h"

namespace {

HANDLE runtime_heap = nullptr;

}  // namespace

bool CreateRuntimeHeap() {
  runtime_heap = HeapCreate(0, 8192, 0);
  return runtime_heap != nullptr;
}

HANDLE RuntimeHeap() { return runtime_heap; }

__attribute__((noinline)) void* AllocateFromHeap(uint32_t size) {
  void* memory = HeapAlloc(runtime_heap, 0, (size + 7u) & ~7u);
  if (memory == nullptr) RaiseRunTimeFailure(ExceptionClass::kEOUTOFMEMORY, CALLER_ADDRESS(), 0);
  return memory;
}

__attribute__((noinline)) void ReleaseToHeap(void* memory) {
  if (!HeapFree(runtime_heap, 0, memory))
    RaiseRunTimeFailure(ExceptionClass::kEINVALIDPOINTER, CALLER_ADDRESS(), 0);
}
