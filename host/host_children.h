// Outside programs that the native edition starts to unpack what it cannot
// read itself (ARC and ARJ archives), as children of the process. A child
// runs in a process group of its own, with every signal at its default and
// none blocked whatever the program had set, its standard input and error on
// the null device; what it writes comes through a pipe. However the process
// ends (its ending, a signal), every child group still running is killed, so
// that none outlives it.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_files.h"

namespace host {

// The program's path, as a shell finds it on the PATH; false when it is not
// installed.
bool FindProgram(const char* name, std::string* path);

struct Child {
  int pid = -1;
  int output = -1;  // the pipe's reading end
};

// Starts `program` with the words `arguments` (the first its own name, null
// after the last). What it writes to its descriptor `output_number` (1 for
// standard output, 3 for a program told to write to /dev/fd/3, whose standard
// output then goes to the null device) reaches `child->output`.
Fault StartChild(const char* program, char* const* arguments, int output_number, Child* child);
// The next bytes the child wrote; *got 0 at the end of its output. Waits at
// most `patience_ms` for them: kTimedOut when none came.
Fault ReadChild(const Child& child, void* buffer, uint32_t size, uint32_t* got, int patience_ms);
// Ends the child: its pipe is closed, its group killed and it is reaped, with
// *status its exit status, or 128 + the signal that ended it. Unless `stop`,
// it is first given `patience_ms` to end by itself: kTimedOut when it did not.
Fault EndChild(Child* child, bool stop, int patience_ms, int* status);
// Kills the group of every child not yet ended; safe inside a signal routine.
void StopChildren();

}  // namespace host
