#include "publish/json_writer.h"

#include <string>

#include "publish/fields.h"

namespace publish {
namespace {

// The object's members in the order they become known: the entries as they
// come, the list's facts (its CRC is judged at the end) and totals after them.
class JsonWriter : public Writer, private TextWriter {
 public:
  explicit JsonWriter(Sink* sink) : TextWriter(sink) {}

  void Begin(const ListFacts&, Mode mode) override {
    text_ = "{\n  \"mode\": \"";
    text_.append(ModeName(mode));
    text_.append("\",\n  \"entries\": [");
    Flush();
  }

  void Add(const Entry& entry) override {
    text_.append(first_ ? "\n    " : ",\n    ");
    first_ = false;
    AppendJsonEntry(&text_, entry);
    Flush();
  }

  bool AddsNodeLines() const override { return true; }
  void AddNodeLine(const NodeLine& line, const Placement& place) override {
    text_.append(first_ ? "\n    " : ",\n    ");
    first_ = false;
    AppendJsonNodeLine(&text_, line, place);
    Flush();
  }

  void End(const ListFacts& facts, const Totals& totals) override {
    text_.append(first_ ? "],\n" : "\n  ],\n");
    text_.append("  \"totals\": {\"zones\": " + std::to_string(totals.zones) + ", \"regions\": " +
                 std::to_string(totals.regions) + ", \"hosts\": " + std::to_string(totals.hosts) +
                 ", \"nodes\": " + std::to_string(totals.nodes) + "},\n  \"list\": ");
    AppendJsonList(&text_, facts);
    text_.append("\n}\n");
    Flush();
  }

 private:
  bool first_ = true;
};

}  // namespace

std::unique_ptr<Writer> NewJsonWriter(Sink* sink) { return std::make_unique<JsonWriter>(sink); }

}  // namespace publish
