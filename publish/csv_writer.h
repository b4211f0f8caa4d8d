// The list as CSV (RFC 4180), an entry a row.
#pragma once

#include <memory>

#include "publish/facts.h"
#include "publish/writer.h"

namespace publish {

// `nodes`: every node published, its fields in columns of their own.
std::unique_ptr<Writer> NewCsvWriter(Sink* sink, bool nodes = false);

}  // namespace publish
