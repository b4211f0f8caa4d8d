// ShortText: the program's only string type. 0 to 255 single-byte characters,
// 1-based positions, kept inline so that no operation allocates.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

inline constexpr int kShortTextCapacity = 255;

// A short copy in pieces of fixed size, the last piece overlapping the one
// before it: lines are short, and a general copy of unknown size starts
// slowly (a copy known only to be under 256 bytes the compiler makes a string
// instruction, whose start-up costs more than such a piece). The text layer's
// writes copy so too.
inline void CopyShortRun(void* to_bytes, const void* from_bytes, size_t count) {
  char* to = static_cast<char*>(to_bytes);
  const char* from = static_cast<const char*>(from_bytes);
  if (count >= 16) {
    for (size_t i = 0; i + 16 < count; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + count - 16, from + count - 16, 16);
  } else if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
  }
}

class ShortText {
 public:
  // Provided, so that ShortText() is not zero-filled whole first.
  ShortText() {}
  // Only the characters in use are copied: the bytes past the length are never read.
  ShortText(const ShortText& other) : length_(other.length_) {
    CopyShortRun(bytes_, other.bytes_, length_);
  }
  ShortText& operator=(const ShortText& other) {
    if (this == &other) return *this;
    length_ = other.length_;
    CopyShortRun(bytes_, other.bytes_, length_);
    return *this;
  }
  // Takes at most 255 bytes of `text`; the rest is cut off.
  ShortText(std::string_view text) { Assign(text); }  // NOLINT: texts convert freely
  ShortText(const char* text) : ShortText(std::string_view(text)) {}  // NOLINT

  void Assign(std::string_view text) {
    length_ =
        static_cast<uint8_t>(text.size() > kShortTextCapacity ? kShortTextCapacity : text.size());
    CopyShortRun(bytes_, text.data(), length_);
  }

  int Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  // Position 1 is the first character; positions past the length hold no character.
  char At(int position) const { return bytes_[position - 1]; }
  const char* Data() const { return bytes_; }
  std::string_view View() const { return std::string_view(bytes_, length_); }

  // Appending past 255 characters drops the character.
  void Append(char c) {
    if (length_ < kShortTextCapacity) bytes_[length_++] = c;
  }
  // Appends `count` bytes at once; those past 255 characters are dropped.
  void Append(const char* bytes, int count) {
    int room = kShortTextCapacity - length_;
    if (count > room) count = room;
    if (count <= 0) return;
    CopyShortRun(bytes_ + length_, bytes, static_cast<size_t>(count));
    length_ = static_cast<uint8_t>(length_ + count);
  }
  void SetAt(int position, char c) { bytes_[position - 1] = c; }
  // For a reader that copies in pieces of fixed size: the room after the text,
  // written first, and then how much of what was written the text keeps.
  // The caller keeps the writing inside the 255 characters.
  char* Room() { return bytes_ + length_; }
  void Keep(int count) { length_ = static_cast<uint8_t>(length_ + count); }
  void Clear() { length_ = 0; }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.View() == b.View(); }
  friend bool operator!=(const ShortText& a, const ShortText& b) { return !(a == b); }

 private:
  uint8_t length_ = 0;
  // Left unset: texts are made by the million, and only the first `length_` count.
  char bytes_[kShortTextCapacity];
};

// Characters from `start` on, at most `count` of them. A count below 1 gives empty
// text, a start below 1 counts as 1, a start beyond the text gives empty text.
ShortText Substring(const ShortText& text, int16_t start, int16_t count);

// Position of the first `c` in `text`, 0 where it does not occur.
int Find(char c, const ShortText& text);

// Only "a" to "z" are upper-cased; every other byte is left alone.
inline char UpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
