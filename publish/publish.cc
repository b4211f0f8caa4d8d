#include "publish/publish.h"

#include "publish/csv_writer.h"
#include "publish/find.h"
#include "publish/html_writer.h"
#include "publish/json_writer.h"

namespace publish {

std::unique_ptr<Writer> NewWriter(Format format, Sink* sink, bool nodes) {
  switch (format) {
    case Format::kJson: return NewJsonWriter(sink);
    case Format::kCsv: return NewCsvWriter(sink, nodes);
    case Format::kHtml: return NewHtmlWriter(sink, nodes);
    case Format::kText: return nodes ? NewNodeTextWriter(sink) : nullptr;
  }
  return nullptr;
}

}  // namespace publish
