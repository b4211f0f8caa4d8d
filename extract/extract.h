// The extraction run: the nodelist in, the information file out.
#pragma once

#include "runtime/short_text.h"

// Returns only after the whole nodelist has been read and both files closed;
// every other outcome ends the program with its message and status (3 to 6).
void ExtractInformation(const ShortText& nodelist_name, const ShortText& information_name,
                        bool extract_regions, bool extract_hosts, bool overwrite_output);
