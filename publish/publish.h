// The list's entries published as JSON, CSV or a web page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "publish/format.h"
#include "publish/writer.h"

namespace publish {

// A writer of the format into `sink`, which must outlive it; none for
// kText, the information file, which is the program's own, but where every
// node is published (`nodes`): then a block of text a node. Where the
// entries are the versions of nodes in a history, `weeks` holds the dates
// recorded, oldest first: each version is written with the weeks it was
// listed so, as text a timeline a node (find.h).
std::unique_ptr<Writer> NewWriter(Format format, Sink* sink, bool nodes = false,
                                  const std::vector<std::string>* weeks = nullptr);

}  // namespace publish
