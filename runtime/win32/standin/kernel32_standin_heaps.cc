// KERNEL32 as this system stands in for it: heaps, objects of the stand-in's
// own, taken from the host layer in chunks and never given back, so that an
// allocation takes no lock that an interrupted thread may hold. A released
// block is kept for a later allocation of a size it can hold.
#include <cstddef>
#include <cstdint>
#include <new>

#include "host/host_files.h"
#include "host/host_memory.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/standin/kernel32_standin.h"

using kernel32_standin::Answer;
using kernel32_standin::ERROR_INVALID_PARAMETER;
using kernel32_standin::ERROR_NOT_ENOUGH_MEMORY;
using kernel32_standin::last_error;

namespace {

constexpr uint32_t kBlockMagic = 0x48454150;  // "HEAP"
constexpr size_t kChunkSize = 256 * 1024;

struct BlockHeader {
  size_t size;  // bytes usable after the header
  uint32_t magic;
  uint32_t in_use;
  BlockHeader* next_free;
  uint64_t reserved;
};
static_assert(sizeof(BlockHeader) % 16 == 0, "blocks stay aligned");

struct Chunk {
  Chunk* next;
  size_t size;
};

struct Heap {
  Chunk* chunks = nullptr;
  char* free_from = nullptr;  // the unused rest of the newest chunk
  char* free_end = nullptr;
  BlockHeader* released = nullptr;
};

bool refuse_allocations = false;

bool AddChunk(Heap* heap, size_t at_least) {
  size_t size = kChunkSize;
  while (size < at_least + sizeof(Chunk) + sizeof(BlockHeader)) size *= 2;
  auto* chunk = static_cast<Chunk*>(host::TakeMemory(size));
  if (chunk == nullptr) return false;
  chunk->next = heap->chunks;
  chunk->size = size;
  heap->chunks = chunk;
  heap->free_from = reinterpret_cast<char*>(chunk) + 16;
  heap->free_end = reinterpret_cast<char*>(chunk) + size;
  return true;
}

bool InHeap(const Heap* heap, const void* memory) {
  for (const Chunk* chunk = heap->chunks; chunk != nullptr; chunk = chunk->next) {
    const char* start = reinterpret_cast<const char*>(chunk);
    if (memory > start && memory < start + chunk->size) return true;
  }
  return false;
}

}  // namespace

HANDLE WINAPI HeapCreate(DWORD /*options*/, SIZE_T /*initial*/, SIZE_T /*maximum*/) {
  void* memory = host::TakeMemory(sizeof(Heap));
  if (memory == nullptr) {
    last_error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  return new (memory) Heap;
}

LPVOID WINAPI HeapAlloc(HANDLE handle, DWORD /*flags*/, SIZE_T size) {
  auto* heap = static_cast<Heap*>(handle);
  size = (size + 15) & ~static_cast<SIZE_T>(15);
  if (refuse_allocations || heap == nullptr) {
    last_error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  for (BlockHeader** link = &heap->released; *link != nullptr; link = &(*link)->next_free) {
    BlockHeader* block = *link;
    if (block->size >= size) {
      *link = block->next_free;
      block->in_use = 1;
      block->next_free = nullptr;
      return block + 1;
    }
  }
  if (static_cast<size_t>(heap->free_end - heap->free_from) < size + sizeof(BlockHeader) &&
      !AddChunk(heap, size)) {
    last_error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  auto* block = reinterpret_cast<BlockHeader*>(heap->free_from);
  heap->free_from += sizeof(BlockHeader) + size;
  *block = BlockHeader{size, kBlockMagic, 1, nullptr, 0};
  return block + 1;
}

// A pointer that this heap did not hand out, or handed out and took back
// already, is refused.
BOOL WINAPI HeapFree(HANDLE handle, DWORD /*flags*/, LPVOID memory) {
  auto* heap = static_cast<Heap*>(handle);
  auto* block = static_cast<BlockHeader*>(memory) - 1;
  if (heap == nullptr || memory == nullptr || reinterpret_cast<uintptr_t>(memory) % 16 != 0 ||
      !InHeap(heap, block) || block->magic != kBlockMagic || block->in_use != 1) {
    last_error = ERROR_INVALID_PARAMETER;
    return false;
  }
  block->in_use = 0;
  block->next_free = heap->released;
  heap->released = block;
  return Answer(host::Fault::kNone);
}

void RefuseHeapAllocationsForTests(bool refuse) { refuse_allocations = refuse; }
