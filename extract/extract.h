// The extraction run: the nodelist in, the information file out.
#pragma once

#include "extract/run_options.h"
#include "runtime/short_text.h"

// Returns only after the whole nodelist has been read, the information file
// put in place (or left as it was, holding what was written) and both files
// closed; every other outcome ends the program with its status (3 to 8), and
// with its message where one is due.
void ExtractInformation(const ShortText& nodelist_name, const ShortText& information_name,
                        RunOptions options);
