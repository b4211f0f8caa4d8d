#include "publish/publish.h"

#include "publish/csv_writer.h"
#include "publish/html_writer.h"
#include "publish/json_writer.h"

namespace publish {

std::unique_ptr<Writer> NewWriter(Format format, Sink* sink) {
  switch (format) {
    case Format::kJson: return NewJsonWriter(sink);
    case Format::kCsv: return NewCsvWriter(sink);
    case Format::kHtml: return NewHtmlWriter(sink);
    case Format::kText: break;
  }
  return nullptr;
}

}  // namespace publish
