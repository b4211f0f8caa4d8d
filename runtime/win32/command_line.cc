#include "runtime/win32/command_line.h"

#include <cstring>

// All text before the first blank is the program's name; a name that starts
// with a quote runs to the closing quote, blanks included, so that a program
// path with blanks is not taken for argument words.
std::string_view ArgumentText(const char* line) {
  const char* name_end = nullptr;
  if (line[0] == '"') {
    name_end = std::strchr(line + 1, '"');
    if (name_end != nullptr) ++name_end;
  } else {
    name_end = std::strchr(line, ' ');
  }
  return name_end == nullptr ? std::string_view() : std::string_view(name_end);
}
