// Numbers as the failure reports and the termination line write them,
// appended to any text that has Append(char). Nothing here takes memory: the
// reports are written where little or none may be left.
#pragma once

#include <cstddef>
#include <cstdint>

// At least `digits` decimal digits, zero-padded; no leading zeros beyond them.
template <class Text>
void AppendDecimal(Text& text, uint32_t value, int digits = 1) {
  char reversed[10];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = count; pad < digits; ++pad) text.Append('0');
  while (count > 0) text.Append(reversed[--count]);
}

// Exactly `digits` upper-case hexadecimal digits of the value's low bits.
template <class Text>
void AppendHex(Text& text, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    text.Append(kDigits[(value >> shift) & 0xF]);
}

template <class Text>
void AppendText(Text& text, const char* characters) {
  while (*characters != '\0') text.Append(*characters++);
}

// A text in a fixed buffer of N bytes; what does not fit is dropped.
template <size_t N>
class FixedText {
 public:
  void Append(char c) {
    if (length_ < N) bytes_[length_++] = c;
  }
  const char* Data() const { return bytes_; }
  size_t Length() const { return length_; }

 private:
  char bytes_[N];
  size_t length_ = 0;
};
