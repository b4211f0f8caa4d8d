// The Windows runtime's private heap: the exception objects and the transfer
// buffers of named files come from it. A refusal is a failure of the runtime.
#pragma once

#include <cstdint>

#include "runtime/win32/kernel32.h"

// Made by the start-up (initial size 8192 bytes, no maximum); false when the
// system refuses it.
bool CreateRuntimeHeap();
// The heap, or null before the start-up made it.
HANDLE RuntimeHeap();

// From the runtime's heap, the size raised to a multiple of 8 bytes; a refusal
// raises EOUTOFMEMORY.
void* AllocateFromHeap(uint32_t size);
// A refusal raises EINVALIDPOINTER.
void ReleaseToHeap(void* memory);
