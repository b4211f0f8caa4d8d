// Text from outside the program (a file's name as given, a list's names) as
// this system's console shows it: a control, as a byte or as a character
// that UTF-8 carries, becomes an escape that says what it was, so that a line
// stays one line, cannot drive the terminal that reads it, and cannot turn
// the text after it around. The messages, the zone echo and the text of the
// changes show their texts so; the data formats (publish/encoding.cc) take
// the characters to escape from here and escape them in their own way.
// Pure code that takes no memory, appended to any text that has
// Append(char), as runtime/number_text.h does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The length of the well-formed UTF-8 sequence that starts at `at` (no
// overlong forms, no surrogates, nothing beyond U+10FFFF), with its character
// in `*character`; 0 where the byte there starts none.
inline size_t Utf8SequenceAt(std::string_view bytes, size_t at, uint32_t* character) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    *character = lead;
    return 1;
  }
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  uint32_t c = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + i) & 0x3Fu);
  }
  *character = c;
  return length;
}

// The characters that no reader should meet as they are: the C1 controls
// (U+0080-U+009F; a terminal obeys U+009B as it does ESC [), the controls
// of direction that reorder what follows them (U+202E shows "gpj.exe" as
// "exe.jpg"), the line and paragraph separators, which end a line for some
// readers, and the noncharacters (U+FFFE, U+FDD0-U+FDEF, the last two of
// every plane), which a page may not hold.
inline bool IsCharacterToEscape(uint32_t c) {
  if (c >= 0x80 && c <= 0x9F) return true;
  if (c == 0x061C || c == 0x200E || c == 0x200F) return true;  // the marks of direction
  if (c >= 0x2028 && c <= 0x202E) return true;  // the separators, the embeddings and overrides
  if (c >= 0x2066 && c <= 0x2069) return true;  // the isolates
  if (c >= 0xFDD0 && c <= 0xFDEF) return true;
  return (c & 0xFFFE) == 0xFFFE;
}

// What a text's bytes are. A name of this system (a file's, an option's) is
// read as UTF-8, where a byte 80h-9Fh outside a sequence can only be meant
// as a C1 control. A list's text is CP437, whose letters ä, ö, ü and É are
// bytes 80h-9Fh: they stay, as the information file keeps them.
enum class ShownBytes : bool { kName, kListText };

// Appends `bytes` as the console shows them: the C0 controls and DEL as C
// escapes (\n, \r, \t, \x1b), a character to escape as \u202e (\U0001fffe
// beyond U+FFFF), and in a name a byte 80h-9Fh that is no part of a UTF-8
// sequence, which a terminal that reads bytes obeys as a C1 control, as
// \x9b. The rest stays as it is, whatever its code page.
template <class Text>
void AppendShown(Text& text, std::string_view bytes, ShownBytes kind) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto append_hex = [&](uint32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
      text.Append(kHex[(value >> shift) & 15]);
  };
  size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte >= 0x80) {
      uint32_t c = 0;
      const size_t length = Utf8SequenceAt(bytes, at, &c);
      if (length > 0 && IsCharacterToEscape(c)) {
        text.Append('\\');
        text.Append(c > 0xFFFF ? 'U' : 'u');
        append_hex(c, c > 0xFFFF ? 8 : 4);
      } else if (length > 0) {
        for (size_t i = 0; i < length; ++i) text.Append(bytes[at + i]);
      } else if (byte <= 0x9F && kind == ShownBytes::kName) {
        text.Append('\\');
        text.Append('x');
        append_hex(byte, 2);
      } else {
        text.Append(bytes[at]);
      }
      at += length > 0 ? length : 1;
      continue;
    }
    ++at;
    if (byte >= 0x20 && byte != 0x7F) {
      text.Append(static_cast<char>(byte));
      continue;
    }
    text.Append('\\');
    switch (byte) {
      case '\n': text.Append('n'); break;
      case '\r': text.Append('r'); break;
      case '\t': text.Append('t'); break;
      default: text.Append('x'); append_hex(byte, 2);
    }
  }
}
