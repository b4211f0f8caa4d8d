// The list as CSV (RFC 4180), an entry a row.
#pragma once

#include <memory>

#include "publish/facts.h"
#include "publish/writer.h"

namespace publish {

// `nodes`: every node published, its fields in columns of their own.
// `versions`: the versions of nodes in a history, with their node columns
// and from and to.
std::unique_ptr<Writer> NewCsvWriter(Sink* sink, bool nodes = false, bool versions = false);

}  // namespace publish
