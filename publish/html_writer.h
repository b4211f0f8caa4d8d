// The list as one self-contained web page: its tree, and its nodes per zone and region as bars.
#pragma once

#include <memory>

#include "publish/facts.h"
#include "publish/writer.h"

namespace publish {

// `nodes`: every node published, under its net, with a search. `versions`:
// the versions of nodes in a history, an item each, with the weeks each was
// listed so.
std::unique_ptr<Writer> NewHtmlWriter(Sink* sink, bool nodes = false, bool versions = false);

}  // namespace publish
