#include "publish/csv_writer.h"

#include <string>

#include "publish/fields.h"

namespace publish {
namespace {

// The rows only: a table has no room for the list's facts or totals, which
// JSON and the page give.
class CsvWriter : public Writer, private TextWriter {
 public:
  CsvWriter(Sink* sink, bool nodes) : TextWriter(sink), nodes_(nodes) {}

  void Begin(const ListFacts&, Mode) override {
    text_ = kCsvHeader;
    if (nodes_) text_.append(kCsvNodeColumns);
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
};

}  // namespace

std::unique_ptr<Writer> NewCsvWriter(Sink* sink, bool nodes) {
  return std::make_unique<CsvWriter>(sink, nodes);
}

}  // namespace publish
