#include "publish/publish.h"

#include "publish/csv_writer.h"
#include "publish/html_writer.h"
#include "publish/json_writer.h"

namespace publish {

bool FormatNamed(std::string_view name, Format* format) {
  static const std::pair<std::string_view, Format> kNames[] = {
      {"json", Format::kJson}, {"csv", Format::kCsv}, {"html", Format::kHtml}};
  for (const auto& [known, value] : kNames) {
    if (name == known) {
      *format = value;
      return true;
    }
  }
  return false;
}

std::unique_ptr<Writer> NewWriter(Format format, Sink* sink) {
  switch (format) {
    case Format::kJson: return NewJsonWriter(sink);
    case Format::kCsv: return NewCsvWriter(sink);
    case Format::kHtml: return NewHtmlWriter(sink);
  }
  return nullptr;
}

}  // namespace publish
