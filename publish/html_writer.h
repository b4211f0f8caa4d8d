// The list as one self-contained web page: its tree, and its nodes per zone and region as bars.
#pragma once

#include <memory>

#include "publish/facts.h"
#include "publish/writer.h"

namespace publish {

std::unique_ptr<Writer> NewHtmlWriter(Sink* sink);

}  // namespace publish
