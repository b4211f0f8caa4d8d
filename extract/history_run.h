// The list recorded in a history database instead of an information file:
// the native edition's --history (extract/history_run.cc); the targets'
// command line cannot ask for it (extract/history_run_none.cc).
#pragma once

#include "extract/run_options.h"
#include "runtime/short_text.h"

// Reads the list as the extraction run does (the same opening, judging and
// messages: --strict, the CRC, a point list, a list of no records) and
// records it in the history database `database_name` as the week its first
// line dates, the database made when missing. Returns only when the week was
// recorded, or found recorded already (--unchanged-status not asked);
// otherwise ends the program with its status and message.
void RecordHistory(const ShortText& nodelist_name, const ShortText& database_name,
                   const RunOptions& options);
