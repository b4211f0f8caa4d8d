#include "publish/testing/json_value.h"

#include <stdexcept>

namespace publish::testing {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  JsonValue Document() {
    CheckUtf8();
    JsonValue value = Value();
    Space();
    if (at_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("not JSON at offset " + std::to_string(at_) + ": " + what);
  }

  void CheckUtf8() {
    for (size_t i = 0; i < text_.size();) {
      const unsigned char lead = static_cast<unsigned char>(text_[i]);
      size_t length = lead < 0x80                    ? 1
                      : lead >= 0xC2 && lead <= 0xDF ? 2
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                     : 0;
      if (length == 0 || i + length > text_.size()) {
        at_ = i;
        Fail("not UTF-8");
      }
      for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text_[i + k]) & 0xC0) != 0x80) {
          at_ = i;
          Fail("not UTF-8");
        }
      }
      const unsigned char second = length > 1 ? static_cast<unsigned char>(text_[i + 1]) : 0x80;
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
          (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
        at_ = i;
        Fail("not UTF-8");
      }
      i += length;
    }
  }

  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  char Peek() {
    if (at_ >= text_.size()) Fail("unexpected end");
    return text_[at_];
  }

  void Expect(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) Fail("expected " + std::string(word));
    at_ += word.size();
  }

  JsonValue Value() {
    Space();
    JsonValue value;
    switch (Peek()) {
      case '{': return Object();
      case '[': return Array();
      case '"':
        value.type = JsonValue::Type::kString;
        value.text = String();
        return value;
      case 't':
        Expect("true");
        value.type = JsonValue::Type::kBool;
        value.boolean = true;
        return value;
      case 'f':
        Expect("false");
        value.type = JsonValue::Type::kBool;
        return value;
      case 'n': Expect("null"); return value;
      default: return Number();
    }
  }

  JsonValue Object() {
    JsonValue value;
    value.type = JsonValue::Type::kObject;
    Expect("{");
    Space();
    if (Peek() == '}') {
      ++at_;
      return value;
    }
    for (;;) {
      Space();
      if (Peek() != '"') Fail("expected a key");
      std::string key = String();
      for (const auto& member : value.members) {
        if (member.first == key) Fail("the key " + key + " twice");
      }
      Space();
      Expect(":");
      value.members.emplace_back(std::move(key), Value());
      Space();
      if (Peek() == '}') {
        ++at_;
        return value;
      }
      Expect(",");
    }
  }

  JsonValue Array() {
    JsonValue value;
    value.type = JsonValue::Type::kArray;
    Expect("[");
    Space();
    if (Peek() == ']') {
      ++at_;
      return value;
    }
    for (;;) {
      value.items.push_back(Value());
      Space();
      if (Peek() == ']') {
        ++at_;
        return value;
      }
      Expect(",");
    }
  }

  static void AppendUtf8(std::string* out, unsigned code) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  unsigned Hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Peek();
      ++at_;
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        Fail("a bad \\u escape");
      }
    }
    return code;
  }

  std::string String() {
    Expect("\"");
    std::string out;
    for (;;) {
      const char c = Peek();
      ++at_;
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) Fail("a control character in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char e = Peek();
      ++at_;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned code = Hex4();
          if (code >= 0xD800 && code <= 0xDBFF) {
            Expect("\\u");
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("a lone surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            Fail("a lone surrogate");
          }
          AppendUtf8(&out, code);
          break;
        }
        default: Fail("a bad escape");
      }
    }
  }

  JsonValue Number() {
    const size_t start = at_;
    const auto digits = [&] {
      const size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == from) Fail("expected a digit");
    };
    if (Peek() == '-') ++at_;
    if (Peek() == '0') {
      ++at_;
    } else {
      digits();
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      digits();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (Peek() == '+' || Peek() == '-') ++at_;
      digits();
    }
    JsonValue value;
    value.type = JsonValue::Type::kNumber;
    value.text = std::string(text_.substr(start, at_ - start));
    return value;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](std::string_view key) const {
  for (const auto& member : members) {
    if (member.first == key) return member.second;
  }
  throw std::runtime_error("no member " + std::string(key));
}

const JsonValue& JsonValue::operator[](size_t index) const {
  if (index >= items.size()) throw std::runtime_error("no item " + std::to_string(index));
  return items[index];
}

std::vector<std::string> JsonValue::Keys() const {
  std::vector<std::string> keys;
  for (const auto& member : members) keys.push_back(member.first);
  return keys;
}

JsonValue ParseJson(std::string_view text) { return Reader(text).Document(); }

}  // namespace publish::testing
