// DOS and OS/2: the failure handling is in place from the start-up, so the
// driver runs without a frame of its own.
#include "runtime/runtime.h"

void RunProtected(void (*run)()) {
  run();
  EndProgram(0);
}
