// The list's entries published as JSON, CSV or a web page.
#pragma once

#include <memory>

#include "publish/format.h"
#include "publish/writer.h"

namespace publish {

// A writer of the format into `sink`, which must outlive it; none for
// kText, the information file, which is the program's own.
std::unique_ptr<Writer> NewWriter(Format format, Sink* sink);

}  // namespace publish
