// The list's entries published as JSON, CSV or a web page.
#pragma once

#include <memory>
#include <string_view>

#include "publish/facts.h"
#include "publish/writer.h"

namespace publish {

enum class Format : uint8_t { kJson, kCsv, kHtml };

// "json", "csv", "html"; false for any other name (the information file's own
// "text" is the program's, not a writer's).
bool FormatNamed(std::string_view name, Format* format);

// A writer of the format into `sink`, which must outlive it.
std::unique_ptr<Writer> NewWriter(Format format, Sink* sink);

}  // namespace publish
