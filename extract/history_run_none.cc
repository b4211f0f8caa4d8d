// The targets keep no history: their command line cannot ask for one.
#include "extract/history_run.h"

#include "program/exit_status.h"
#include "runtime/runtime.h"

void RecordHistory(const ShortText&, const ShortText&, const RunOptions&) {
  EndProgram(kIllegalParameter);
}
