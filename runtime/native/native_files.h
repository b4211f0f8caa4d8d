// The native edition's files, beside its EditionFiles (NativeFiles).
#pragma once

// Forgets the files created and the link last refused, as a process that
// starts has none: the in-process tests start the program many times in one
// process.
void ForgetOutputs();
