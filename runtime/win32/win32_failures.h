// Failures that the Windows run time raises itself, and its exception handling.
#pragma once

#include <cstdint>

#include "runtime/text_engine.h"
#include "runtime/win32/kernel32.h"

HANDLE RunTimeHeap();

// Installed by the start-up: the frame list's lock and the filter for the
// system's exceptions.
void InstallExceptionHandling();

// A file operation failed while the I/O check is on; never returns.
[[noreturn]] void RaiseCheckedFailure(int code, CheckedFailure kind);

// From the run time's heap; a failure raises the out-of-memory failure.
void* AllocateFromHeap(uint32_t size);
void ReleaseToHeap(void* memory);
