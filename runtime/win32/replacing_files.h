// Files that the Windows runtime creates take their names only when they are
// committed: each is written under a temporary name beside the file it will
// replace and moved in place with one replacing move that writes through. A
// name that is not a disk file (a device such as NUL or CON, a pipe) has
// nothing to replace and is opened directly. Each returns 0 or the system's
// error code.
#pragma once

#include "runtime/win32/kernel32.h"

// Creating over `name`; with `may_replace` false the name must be free, now and
// at the commit (ERROR_FILE_EXISTS otherwise).
DWORD CreateReplacingFile(const char* name, bool may_replace, HANDLE* handle);
// Everything written reaches the disk; a file created over a name then takes
// it, its handle being closed first.
DWORD CommitReplacingFile(HANDLE handle);
// Whether the commit closed this handle already (the closing then has nothing
// left to do); asked once per handle, at its closing. A file closed without
// a commit is found by its name only from then on.
bool ClosedByCommit(HANDLE handle);
// Deleting a name: a file created over it and not committed is dropped instead,
// and the name keeps what it held.
DWORD DeleteReplacedName(const char* name);
// Drops every file created and not committed, at each ending of the program
// and at the console's control events.
void AbandonReplacingFiles();
