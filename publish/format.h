// The formats a run writes, by the names the command line gives them: one
// vocabulary from the driver, which reads the name, to the writers. Pure
// and header-only, so that every edition's driver reads the names alike
// (the targets write only text and link no writer).
#pragma once

#include <cstdint>
#include <string_view>

namespace publish {

// kText: the information file, or the changes as text; the others the
// network in a format for scripts and the web (the native edition).
enum class Format : uint8_t { kText, kJson, kCsv, kHtml };

struct FormatName {
  const char* name;
  Format format;
};

// As --format names them, and the help lists them.
inline constexpr FormatName kFormatNames[] = {{"text", Format::kText},
                                              {"json", Format::kJson},
                                              {"csv", Format::kCsv},
                                              {"html", Format::kHtml}};

// The format of that name, exactly as written; false for any other.
inline bool FormatNamed(std::string_view name, Format* format) {
  for (const FormatName& known : kFormatNames) {
    if (name == std::string_view(known.name)) {
      *format = known.format;
      return true;
    }
  }
  return false;
}

}  // namespace publish
