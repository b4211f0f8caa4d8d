// The Windows command line as the runtime splits it.
#pragma once

#include <string_view>

// The text after the program's name, from which the argument words are taken:
// the name ends at the first blank, or, when the line starts with a quote, at
// the closing quote. A line that is only the name gives no text.
std::string_view ArgumentText(const char* command_line);
