#include "publish/json_writer.h"

#include <cstring>
#include <string>
#include <vector>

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
    HandOnNodeLines();
    text_.append(first_ ? "\n    " : ",\n    ");
    first_ = false;
    AppendJsonEntry(&text_, entry);
    Flush();
  }

  bool AddsNodeLines() const override { return true; }
  // Every node's JSON is written straight into room made for its line, and
  // handed on a piece of some size at a time.
  void AddNodeLine(const NodeLine& line, const Placement& place) override {
    const size_t room = 6 + JsonRoomOfNodeLine(line);
    if (room_.size() - used_ < room) {
      HandOnNodeLines();
      if (room_.size() < kNodeLinesHandedOn + room) room_.resize(kNodeLinesHandedOn + room);
    }
    char* at = room_.data() + used_;
    std::memcpy(at, first_ ? "\n    " : ",\n    ", 6);
    at += first_ ? 5 : 6;
    first_ = false;
    used_ = static_cast<size_t>(PutJsonNodeLine(at, line, place) - room_.data());
    if (used_ >= kNodeLinesHandedOn) HandOnNodeLines();
  }

  void End(const ListFacts& facts, const Totals& totals) override {
    HandOnNodeLines();
    text_.append(first_ ? "],\n" : "\n  ],\n");
    text_.append("  \"totals\": {\"zones\": " + std::to_string(totals.zones) + ", \"regions\": " +
                 std::to_string(totals.regions) + ", \"hosts\": " + std::to_string(totals.hosts) +
                 ", \"nodes\": " + std::to_string(totals.nodes) + "},\n  \"list\": ");
    AppendJsonList(&text_, facts);
    text_.append("\n}\n");
    Flush();
  }

 private:
  static constexpr size_t kNodeLinesHandedOn = 64 * 1024;

  void HandOnNodeLines() {
    if (used_ == 0) return;
    Write(std::string_view(room_.data(), used_));
    used_ = 0;
  }

  bool first_ = true;
  std::vector<char> room_;  // the node lines' JSON not yet handed on
  size_t used_ = 0;
};

}  // namespace

std::unique_ptr<Writer> NewJsonWriter(Sink* sink) { return std::make_unique<JsonWriter>(sink); }

}  // namespace publish
