#include "publish/csv_writer.h"

#include <string>

#include "publish/fields.h"

namespace publish {
namespace {

// The rows only: a table has no room for the list's facts or totals, which
// JSON and the page give.
class CsvWriter : public Writer, private TextWriter {
 public:
  CsvWriter(Sink* sink, bool nodes, bool versions)
      : TextWriter(sink), nodes_(nodes || versions), versions_(versions) {}

  void Begin(const ListFacts&, Mode) override {
    text_ = kCsvHeader;
    if (nodes_) text_.append(kCsvNodeColumns);
    if (versions_) text_.append(kCsvVersionColumns);
    text_.append("\r\n");
    Flush();
  }

  void Add(const Entry& entry) override {
    AppendCsvEntry(&text_, entry, nodes_);
    Flush();
  }

  void End(const ListFacts&, const Totals&) override {}

 private:
  bool nodes_;
  bool versions_;
};

}  // namespace

std::unique_ptr<Writer> NewCsvWriter(Sink* sink, bool nodes, bool versions) {
  return std::make_unique<CsvWriter>(sink, nodes, versions);
}

}  // namespace publish
