// DOS, OS/2 and the native edition: the failure handling is in place from the
// start-up (or left to the system), so the driver runs without a frame of its
// own.
#include "runtime/runtime.h"

void RunProtected(void (*run)()) {
  run();
  EndProgram(0);
}
