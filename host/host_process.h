// The process as the three stand-ins and the native edition's runtime start
// and end it.
#pragma once

#include <cstdint>

namespace host {

// Called once at process start, before anything else: a standard handle (0, 1
// or 2) that is closed is opened on the null device, so that no file the
// program opens can take its place; writes to a full disk, a closed pipe or
// past the file-size limit come back as failures instead of signals; handles
// 3 and 4 are held so that the files the program opens get handles from 5 on;
// and a signal that ends the process first stops the outside programs it
// started (host_children.h) and drops the files that were to replace others.
void PrepareProcess();

// Ends the process: outside programs still running are stopped, files that
// were to replace others and were not committed are dropped, and what waits
// to be written reaches its file.
[[noreturn]] void ExitProcess(int status);

// Whether the standard handle `fd` (0, 1 or 2) was closed when the process
// started: what is written there goes nowhere.
bool ClosedAtStart(int fd);

// The process's number, which names the files it makes its own.
uint32_t ProcessId();

}  // namespace host
