// The files that the DOS runtime creates, each replacing the file of its name
// whole or not at all. DOS has no rename that replaces a file, so a new disk
// file is written under a name that DOS makes unique in its folder (5Ah) and
// is put in place at its commit:
//
//   68h the new file, 3Eh it, then (unless the name had to stay free)
//   56h old name -> a backup name, 56h new file -> the name, 41h the backup.
//
// At every moment the old file or the new one is there whole: the old under
// its name or the backup name, the new under the made name or the name. A
// failure on the way renames the old file back. A device is written directly
// (3Ch): it has nothing to replace.
//
// Each call returns 0 or the DOS error code to store.
#pragma once

#include <cstdint>

#include "runtime/common/text_layer.h"

int CreatePendingFile(const char* name, ExistingFile existing, intptr_t* handle);
int CommitPendingFile(intptr_t handle);
int ClosePendingFile(intptr_t handle);
// A name whose new files are not in place drops them and keeps its own.
int ErasePendingFile(const char* name);

// Every ending of the program: a new file not put in place goes, and a commit
// that was cut short is finished or undone, so that the name bears a whole
// file (a break may come inside any DOS call).
void AbandonPendingFiles();
