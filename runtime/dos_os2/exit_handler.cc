#include "runtime/dos_os2/exit_handler.h"

#include "runtime/common/text_layer.h"

ExitProcedure ExitHandler = nullptr;

void RunExitHandlers() {
  while (ExitHandler != nullptr) {
    ExitProcedure handler = ExitHandler;
    ExitHandler = nullptr;
    text_layer::ClearResult();
    handler();
  }
}
