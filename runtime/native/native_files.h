// The native edition's files, beside its EditionFiles (NativeFiles).
#pragma once

// Closes every list still open, and forgets the files created, as a process
// that starts has none: the in-process tests start the program many times in
// one process.
void CloseAllLists();
