// The interface every format's writer of a list's entries implements.
#pragma once

#include <string>

#include "publish/facts.h"

namespace publish {

// A writer gets Begin once, then every entry of the mode in the list's order,
// then End, and writes into its sink as it goes: what it holds does not grow
// with the list (a page keeps one small record per zone and region for its
// chart, drawn at the end).
class Writer {
 public:
  virtual ~Writer() = default;
  // The facts known when the list is opened: its files, date and day number.
  // Its CRC can be judged only once it has been read: `facts.crc` may still
  // be unchecked here.
  virtual void Begin(const ListFacts& facts, Mode mode) = 0;
  virtual void Add(const Entry& entry) = 0;
  // The facts again, now with the CRC's verdict, and the totals of the list.
  virtual void End(const ListFacts& facts, const Totals& totals) = 0;
};

// What the formats' writers share: the text made for one call, handed to
// the sink in one piece once it is whole.
class TextWriter : public Writer {
 protected:
  explicit TextWriter(Sink* sink) : sink_(sink) {}
  void Flush() {
    if (text_.empty()) return;
    sink_->Write(text_);
    text_.clear();
  }

  std::string text_;

 private:
  Sink* sink_;
};

}  // namespace publish
