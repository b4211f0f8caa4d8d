// What the pieces of the KERNEL32 stand-in (kernel32_standin_*.cc) share: the
// last error, and handles of files as this system's file descriptors, moved by
// one so that no valid handle is null. Only the stand-in includes this.
#pragma once

#include <cstdint>

#include "host/host_files.h"
#include "runtime/win32/kernel32.h"

namespace kernel32_standin {

// The system's codes that only the stand-in gives; the runtime names none.
enum : DWORD {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_INVALID_NAME = 123,
};

// What GetLastError answers.
extern DWORD last_error;

inline int Descriptor(HANDLE handle) {
  return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1;
}
inline HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

// The stand-in's answer to a call: the fault's code becomes the last error;
// true when there was none.
inline BOOL Answer(host::Fault fault) {
  last_error = host::SystemErrorCode(fault);
  return fault == host::Fault::kNone;
}

// A terminal is a console; its cursor follows what WriteFile writes to it.
bool IsConsole(HANDLE handle);
void FollowConsoleCursor(const char* bytes, DWORD count);

}  // namespace kernel32_standin
