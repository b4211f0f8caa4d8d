// The list's entries published as JSON, CSV or a web page.
#pragma once

#include <memory>

#include "publish/format.h"
#include "publish/writer.h"

namespace publish {

// A writer of the format into `sink`, which must outlive it; none for
// kText, the information file, which is the program's own, but where every
// node is published (`nodes`): then a block of text a node.
std::unique_ptr<Writer> NewWriter(Format format, Sink* sink, bool nodes = false);

}  // namespace publish
