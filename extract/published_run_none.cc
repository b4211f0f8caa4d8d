// The targets write the information file only: their command line cannot ask
// for another format, nor for the changes from another list.
#include "extract/extraction_run.h"

ExitStatus PublishRecords(Run&, bool&) { return kIllegalParameter; }
