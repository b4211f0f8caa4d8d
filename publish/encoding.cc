#include "publish/encoding.h"

#include <cstdint>

#include "runtime/shown_text.h"

namespace publish {
namespace {

// CP437, the code page of FidoNet lists: the characters of 80h-FFh.
constexpr uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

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
    AppendCodePoint(out, kUpperHalf[byte - 0x80]);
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

void AppendJsonString(std::string* out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  const auto append_escape = [&](uint32_t unit) {
    out->append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) out->push_back(kHex[(unit >> shift) & 0xF]);
  };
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
    switch (byte) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        // DEL is allowed as it is, but escaped it is seen.
        if (byte < 0x20 || byte == 0x7F) {
          append_escape(byte);
        } else {
          out->push_back(static_cast<char>(byte));
        }
    }
  }
  out->push_back('"');
}

void AppendJsonCp437(std::string* out, std::string_view list_bytes) {
  static const char kHex[] = "0123456789abcdef";
  const auto append_escape = [&](uint32_t unit) {
    char escape[6] = {'\\',
                      'u',
                      kHex[(unit >> 12) & 0xF],
                      kHex[(unit >> 8) & 0xF],
                      kHex[(unit >> 4) & 0xF],
                      kHex[unit & 0xF]};
    out->append(escape, sizeof escape);
  };
  out->push_back('"');
  const char* const bytes = list_bytes.data();
  const size_t size = list_bytes.size();
  size_t plain = 0;  // where the bytes not yet appended, all of them as they are, begin
  for (size_t at = 0; at < size; ++at) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') continue;
    out->append(bytes + plain, at - plain);
    plain = at + 1;
    if (byte >= 0x80) {
      const uint32_t character = kUpperHalf[byte - 0x80];
      if (IsCharacterToEscape(character)) {
        append_escape(character);
      } else {
        AppendCodePoint(out, character);
      }
      continue;
    }
    switch (byte) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default: append_escape(byte);  // the other controls and DEL
    }
  }
  out->append(bytes + plain, size - plain);
  out->push_back('"');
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
