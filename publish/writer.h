// The interface every format's writer of a list's entries implements, and
// what the writers of text share with the changes' writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "publish/facts.h"

namespace publish {

// Where a writer's bytes go. The writers do no I/O of their own, and hand
// over their bytes in pieces of about one entry.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// The most that one run may publish into its sink, in bytes: a real list
// publishes about 12 MB, a list of 100 MB every node as JSON under 400 MB.
// Past it the run is refused, so that its output (and the temporary file
// that holds it until the run succeeds) never grows with what arrives.
inline constexpr uint64_t kMostWritten = uint64_t{1} << 30;

// A writer gets Begin once, then every entry of the mode in the list's order,
// then End, and writes into its sink as it goes: what it holds does not grow
// with the list (a page keeps the bars of its charts, at most 160 a chart,
// drawn at the end).
class Writer {
 public:
  virtual ~Writer() = default;
  // The facts known when the list is opened: its files, date and day number.
  // Its CRC can be judged only once it has been read: `facts.crc` may still
  // be unchecked here.
  virtual void Begin(const ListFacts& facts, Mode mode) = 0;
  virtual void Add(const Entry& entry) = 0;
  // Whether the writer takes a node line (kind kNode) as its line
  // (AddNodeLine), writing what Add writes of the entry it becomes, without
  // that entry being made.
  virtual bool AddsNodeLines() const { return false; }
  virtual void AddNodeLine(const NodeLine&, const Placement&) {}
  // The facts again, now with the CRC's verdict, and the totals of the list.
  virtual void End(const ListFacts& facts, const Totals& totals) = 0;
};

// What every writer of text shares, the list's and the changes': the text
// made for one entry or change, handed to the sink in one piece once whole.
class TextWriter {
 protected:
  explicit TextWriter(Sink* sink) : sink_(sink) {}
  void Flush() {
    if (text_.empty()) return;
    sink_->Write(text_);
    text_.clear();
  }
  // Bytes made elsewhere, after what was flushed.
  void Write(std::string_view bytes) { sink_->Write(bytes); }

  std::string text_;

 private:
  Sink* sink_;
};

}  // namespace publish
