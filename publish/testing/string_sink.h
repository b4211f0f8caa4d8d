// A sink for the tests that keeps every byte written into it.
#pragma once

#include <string>
#include <string_view>

#include "publish/writer.h"

namespace publish::testing {

class StringSink : public Sink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace publish::testing
