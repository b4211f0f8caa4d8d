#include "publish/encoding.h"

#include <cstdint>
#include <cstring>

#include "runtime/shown_text.h"
#include "vocabulary/cp437.h"

namespace publish {
namespace {

// The glyphs DOS draws for 00h-1Fh (00h as the symbol for NUL).
constexpr uint16_t kControlGlyphs[32] = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
};
constexpr uint16_t kDeleteGlyph = 0x2302;

void AppendCodePoint(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendCp437Byte(std::string* out, unsigned char byte, Controls controls) {
  if (byte >= 0x80) {
    AppendCodePoint(out, kCp437UpperHalf[byte - 0x80]);
  } else if (controls == Controls::kGlyphs && byte < 0x20) {
    AppendCodePoint(out, kControlGlyphs[byte]);
  } else if (controls == Controls::kGlyphs && byte == 0x7F) {
    AppendCodePoint(out, kDeleteGlyph);
  } else {
    out->push_back(static_cast<char>(byte));
  }
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes, Controls controls) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char byte : bytes) AppendCp437Byte(&out, static_cast<unsigned char>(byte), controls);
  return out;
}

std::string FileNameToUtf8(std::string_view bytes, Controls controls) {
  std::string out;
  size_t at = 0;
  while (at < bytes.size()) {
    uint32_t character = 0;
    const size_t length = Utf8SequenceAt(bytes, at, &character);
    if (length > 1) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      AppendCp437Byte(&out, static_cast<unsigned char>(bytes[at]), controls);
      ++at;
    }
  }
  return out;
}

namespace {

// "\u00e9": one UTF-16 code unit escaped.
void AppendJsonEscape(std::string* out, uint32_t unit) {
  static const char kHex[] = "0123456789abcdef";
  const char escape[6] = {'\\',
                          'u',
                          kHex[(unit >> 12) & 0xF],
                          kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF],
                          kHex[unit & 0xF]};
  out->append(escape, sizeof escape);
}

// An ASCII byte that JSON may not hold as it is: the quote, the backslash,
// the controls and DEL (allowed as it is, but escaped it is seen).
void AppendJsonAsciiEscaped(std::string* out, unsigned char byte) {
  switch (byte) {
    case '"': out->append("\\\""); break;
    case '\\': out->append("\\\\"); break;
    case '\b': out->append("\\b"); break;
    case '\f': out->append("\\f"); break;
    case '\n': out->append("\\n"); break;
    case '\r': out->append("\\r"); break;
    case '\t': out->append("\\t"); break;
    default: AppendJsonEscape(out, byte);
  }
}

}  // namespace

void AppendListText(std::string* out, std::string_view list_bytes) {
  struct {
    std::string* text;
    void Append(char c) { text->push_back(c); }
  } shown{out};
  AppendShown(shown, list_bytes, ShownBytes::kListText);
}

void AppendJsonString(std::string* out, std::string_view text) {
  const auto append_escape = [out](uint32_t unit) { AppendJsonEscape(out, unit); };
  out->push_back('"');
  size_t at = 0;
  while (at < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      // Valid as they are, but a reader may take U+2028 or U+0085 for a line's
      // end, and U+202E turns what a viewer shows; escaped, the string reads
      // back the same. A byte of no sequence would make the whole text unreadable.
      uint32_t character = 0;
      const size_t length = Utf8SequenceAt(text, at, &character);
      if (length == 0) {
        append_escape(0xFFFD);
      } else if (!IsCharacterToEscape(character)) {
        out->append(text.substr(at, length));
      } else if (character > 0xFFFF) {
        append_escape(0xD800 + ((character - 0x10000) >> 10));
        append_escape(0xDC00 + (character & 0x3FF));
      } else {
        append_escape(character);
      }
      at += length > 0 ? length : 1;
      continue;
    }
    ++at;
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out->push_back(static_cast<char>(byte));
    } else {
      AppendJsonAsciiEscaped(out, byte);
    }
  }
  out->push_back('"');
}

namespace {

// Each byte of the list as a JSON string holds it: the byte itself where it
// is printable ASCII, else its UTF-8 or its escape, made once by the steps
// above.
struct JsonOfBytes {
  char text[256][kMostJsonPerByte];
  uint8_t size[256];
  bool as_is[256];
  JsonOfBytes() {
    for (int byte = 0; byte < 256; ++byte) {
      const unsigned char c = static_cast<unsigned char>(byte);
      std::string json;
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        json.push_back(static_cast<char>(c));
      } else if (c >= 0x80) {
        const uint32_t character = kCp437UpperHalf[c - 0x80];
        if (IsCharacterToEscape(character)) {
          AppendJsonEscape(&json, character);
        } else {
          AppendCodePoint(&json, character);
        }
      } else {
        AppendJsonAsciiEscaped(&json, c);
      }
      json.copy(text[byte], kMostJsonPerByte);
      size[byte] = static_cast<uint8_t>(json.size());
      as_is[byte] = json.size() == 1 && json[0] == static_cast<char>(c);
    }
  }
};
const JsonOfBytes kJsonOfBytes;

// PutJsonCp437, with every underscore a blank where `blanked`. Every form is
// stored whole, kMostJsonPerByte bytes, and the next written over its tail.
template <bool blanked>
char* PutJsonOfCp437(char* at, std::string_view list_bytes) {
  *at++ = '"';
  for (const char c : list_bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (kJsonOfBytes.as_is[byte]) {
      *at++ = blanked && c == '_' ? ' ' : c;
      continue;
    }
    std::memcpy(at, kJsonOfBytes.text[byte], kMostJsonPerByte);
    at += kJsonOfBytes.size[byte];
  }
  *at++ = '"';
  return at;
}

template <bool blanked>
void AppendJsonOfCp437(std::string* out, std::string_view list_bytes) {
  const size_t before = out->size();
  out->resize(before + JsonRoom(list_bytes.size()));
  char* const end = PutJsonOfCp437<blanked>(out->data() + before, list_bytes);
  out->resize(static_cast<size_t>(end - out->data()));
}

}  // namespace

char* PutJsonCp437(char* at, std::string_view list_bytes) {
  return PutJsonOfCp437<false>(at, list_bytes);
}

char* PutJsonCp437Blanked(char* at, std::string_view list_bytes) {
  return PutJsonOfCp437<true>(at, list_bytes);
}

void AppendJsonCp437(std::string* out, std::string_view list_bytes) {
  AppendJsonOfCp437<false>(out, list_bytes);
}

void AppendJsonCp437Blanked(std::string* out, std::string_view list_bytes) {
  AppendJsonOfCp437<true>(out, list_bytes);
}

bool OpensAsFormula(std::string_view text) {
  if (text.empty()) return false;
  switch (text[0]) {
    case '=':
    case '@':
    case '\t':
    case '\r': return true;
    case '+':
    case '-': break;
    default: return false;
  }
  for (const char c : text.substr(1)) {
    const bool harmless = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                          (c >= 'a' && c <= 'z') || c == ' ' || c == '-' || c == '+' || c == '.' ||
                          c == '/' || c == '_';
    if (!harmless) return true;
  }
  return false;
}

void AppendCsvField(std::string* out, std::string_view text) {
  const bool formula = OpensAsFormula(text);
  bool quoted = formula;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == ',' || c == '"' || byte < 0x20 || byte == 0x7F) quoted = true;
  }
  if (!quoted) {
    out->append(text);
    return;
  }
  out->push_back('"');
  if (formula) out->push_back('\'');
  for (const char c : text) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

void AppendHtml(std::string* out, std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // A page may not hold a C1 control or a noncharacter, even as a
      // reference (&#x85; is read as "…"), and a control of direction turns
      // the text after it around: each is shown as the replacement character.
      uint32_t character = 0;
      const size_t length = Utf8SequenceAt(text, at, &character);
      if (length == 0 || IsCharacterToEscape(character)) {
        out->append("\xEF\xBF\xBD");  // U+FFFD
      } else {
        out->append(text.substr(at, length));
      }
      at += length > 0 ? length : 1;
      continue;
    }
    ++at;
    switch (c) {
      case '&': out->append("&amp;"); break;
      case '<': out->append("&lt;"); break;
      case '>': out->append("&gt;"); break;
      case '"': out->append("&quot;"); break;
      case '\'': out->append("&#39;"); break;
      default: out->push_back(c);
    }
  }
}

}  // namespace publish
