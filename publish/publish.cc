#include "publish/publish.h"

#include "publish/csv_writer.h"
#include "publish/find.h"
#include "publish/html_writer.h"
#include "publish/json_writer.h"

namespace publish {

std::unique_ptr<Writer> NewWriter(Format format, Sink* sink, bool nodes,
                                  const std::vector<std::string>* weeks) {
  const bool versions = weeks != nullptr;
  switch (format) {
    case Format::kJson: return NewJsonWriter(sink);
    case Format::kCsv: return NewCsvWriter(sink, nodes, versions);
    case Format::kHtml: return NewHtmlWriter(sink, nodes, versions);
    case Format::kText:
      if (versions) return NewTimelineWriter(sink, *weeks);
      return nodes ? NewNodeTextWriter(sink) : nullptr;
  }
  return nullptr;
}

}  // namespace publish
