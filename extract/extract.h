// The extraction run: the nodelist in, the information file out.
#pragma once

#include "extract/run_options.h"
#include "runtime/short_text.h"

// Returns only after the whole nodelist has been read, the information file
// put in place and both files closed; every other outcome ends the program
// with its message and status (3 to 7).
void ExtractInformation(const ShortText& nodelist_name, const ShortText& information_name,
                        RunOptions options);
