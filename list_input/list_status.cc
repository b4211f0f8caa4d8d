#include "list_input/list_status.h"

#include <cerrno>
#include <cstring>

namespace list_input {

std::string LowerFirst(std::string text) {
  // An acronym keeps its capitals ("ZIP bad CRC").
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string SystemErrorText(int error) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  // Untranslated whatever the locale: reasons are English.
  const char* text = strerrordesc_np(error);
#else
  const char* text = strerror(error);
#endif
  return LowerFirst(text != nullptr ? text : "unknown error " + std::to_string(error));
}

ListStatus FailureOf(ListFault fault, host::Fault why) {
  const int error = ErrorNumberOf(why);
  return {fault, error, SystemErrorText(error)};
}

}  // namespace list_input
