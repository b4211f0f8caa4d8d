// The list as one JSON object, an entry a line.
#pragma once

#include <memory>

#include "publish/facts.h"
#include "publish/writer.h"

namespace publish {

std::unique_ptr<Writer> NewJsonWriter(Sink* sink);

}  // namespace publish
