#include "runtime/short_text.h"

ShortText Substring(const ShortText& text, int16_t start, int16_t count) {
  if (count < 1) return ShortText();
  if (start < 1) start = 1;
  if (start > text.Length()) return ShortText();
  int available = text.Length() - start + 1;
  int taken = count < available ? count : available;
  return ShortText(std::string_view(text.Data() + start - 1, static_cast<size_t>(taken)));
}

int Find(char c, const ShortText& text) {
  const void* hit =
      std::memchr(text.Data(), static_cast<unsigned char>(c), static_cast<size_t>(text.Length()));
  return hit == nullptr ? 0 : static_cast<int>(static_cast<const char*>(hit) - text.Data()) + 1;
}
