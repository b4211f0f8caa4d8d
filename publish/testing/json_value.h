// A strict JSON reader for the tests: what they read back must be UTF-8 and
// JSON by the letter (RFC 8259), not merely what a lenient parser takes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace publish::testing {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject } type = Type::kNull;
  bool boolean = false;
  std::string text;  // a string's value, or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in their order

  bool IsNull() const { return type == Type::kNull; }
  // A member or an item; throws when there is none.
  const JsonValue& operator[](std::string_view key) const;
  const JsonValue& operator[](size_t index) const;
  std::vector<std::string> Keys() const;
};

// Throws std::runtime_error naming the offset of the first fault.
JsonValue ParseJson(std::string_view text);

}  // namespace publish::testing
