// What the host layer's files share among its own sources, and no one else
// includes: the host's errno in a Fault, and the read-ahead of a handle.
#pragma once

#include <cstdint>

namespace host {

enum class Fault : uint8_t;  // host_files.h

// `name` (or null) tells a missing file from a missing folder; `writing` an
// I/O error of a write from one of a read.
Fault FromErrno(int error, const char* name, bool writing);
// What was read ahead for the handle is forgotten (it was closed, reopened or
// moved).
void DropReadAhead(int fd);

}  // namespace host
