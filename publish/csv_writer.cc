#include "publish/csv_writer.h"

#include <string>

#include "publish/fields.h"

namespace publish {
namespace {

// The rows only: a table has no room for the list's facts or totals, which
// JSON and the page give.
class CsvWriter : public Writer, private TextWriter {
 public:
  explicit CsvWriter(Sink* sink) : TextWriter(sink) {}

  void Begin(const ListFacts&, Mode) override {
    text_ = kCsvHeader;
    text_.append("\r\n");
    Flush();
  }

  void Add(const Entry& entry) override {
    AppendCsvEntry(&text_, entry);
    Flush();
  }

  void End(const ListFacts&, const Totals&) override {}

 private:
};

}  // namespace

std::unique_ptr<Writer> NewCsvWriter(Sink* sink) { return std::make_unique<CsvWriter>(sink); }

}  // namespace publish
