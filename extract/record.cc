#include "extract/record.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

ShortText UpperSlice(const ShortText& text, int16_t first, int16_t last) {
  if (last > text.Length()) last = static_cast<int16_t>(text.Length());
  ShortText result;
  for (int i = first; i <= last; ++i) result.Append(UpperCase(text.At(i)));
  return result;
}

uint8_t NextComma(int16_t start, const ShortText& text, const ShortText& separator) {
  // Find(separator, Substring(text, start, length - start + 1)), looked up in
  // place: the rest of the text from `start` (from 1 when start is below it).
  const int count = static_cast<int16_t>(text.Length() - start + 1);
  const int from = start < 1 ? 1 : start;
  int p = 0;
  if (count >= 1 && from <= text.Length()) {
    const int taken = count < text.Length() - from + 1 ? count : text.Length() - from + 1;
    const void* hit =
        std::memchr(text.Data() + from - 1, static_cast<unsigned char>(separator.At(1)),
                    static_cast<size_t>(taken));
    if (hit != nullptr)
      p = static_cast<int>(static_cast<const char*>(hit) - (text.Data() + from - 1)) + 1;
  }
  return static_cast<uint8_t>(start + p - 1);
}

ShortText UnderscoresToSpaces(const ShortText& text) {
  // Every byte is stored, changed or not: a loop without a branch per byte.
  ShortText result;
  char* to = result.Room();
  const char* from = text.Data();
  for (int i = 0; i < text.Length(); ++i) to[i] = from[i] == '_' ? ' ' : from[i];
  result.Keep(text.Length());
  return result;
}

RecordFields CutRecordFields(const ShortText& line, int keyword_length) {
  // NextComma from after the keyword, then from after each comma found, four
  // times: the first four commas after the keyword, found in one pass, and
  // where fewer follow, each missing one at the one before it (at the
  // keyword's end where none does).
  const int16_t k = static_cast<int16_t>(keyword_length);
  int16_t commas[4];
  int found = 0;
  const char* text = line.Data();
  int i = k;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  for (; i + 16 <= line.Length() && found < 4; i += 16) {
    unsigned at = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), comma)));
    for (; at != 0 && found < 4; at &= at - 1)
      commas[found++] = static_cast<int16_t>(i + __builtin_ctz(at) + 1);
  }
#endif
  for (; i < line.Length() && found < 4; ++i)
    if (text[i] == ',') commas[found++] = static_cast<int16_t>(i + 1);
  for (int missing = found; missing < 4; ++missing)
    commas[missing] = missing == 0 ? k : commas[missing - 1];
  int16_t c1 = commas[0], c2 = commas[1], c3 = commas[2], c4 = commas[3];
  if (c2 == c1) c2 = static_cast<int16_t>(line.Length() + 1);

  RecordFields fields;
  // The number starts at the fixed position after "keyword,"; only its length
  // comes from the commas.
  fields.Number = Substring(line, static_cast<int16_t>(k + 2), static_cast<int16_t>(c2 - c1 - 1));
  fields.Name = Substring(line, static_cast<int16_t>(c2 + 1), static_cast<int16_t>(c3 - c2 - 1));
  fields.Location =
      Substring(line, static_cast<int16_t>(c3 + 1), static_cast<int16_t>(c4 - c3 - 1));
  if (fields.Name.Empty()) fields.Name = "n/a";
  if (fields.Location.Empty()) fields.Location = "n/a";
  return fields;
}

// UpperSlice(line, 1, keyword length) == keyword, without building the slice:
// a shorter line gives a shorter slice, which never equals the keyword.
bool HasKeyword(const ShortText& line, const ShortText& keyword) {
  if (line.Length() < keyword.Length()) return false;
  for (int i = 1; i <= keyword.Length(); ++i) {
    if (UpperCase(line.At(i)) != keyword.At(i)) return false;
  }
  return true;
}

// The letters that KindOfRecord's keywords begin with.
bool MayOpenRecord(char first) {
  switch (UpperCase(first)) {
    case 'H':
    case 'R':
    case 'Z':
    case 'B': return true;
    default: return false;
  }
}

// Tested in the order Host, Region, Zone, Boss; as the four keywords begin with
// different letters, the first character picks the only one that can hold.
RecordKind KindOfRecord(const ShortText& line) {
  static const ShortText kZone("ZONE"), kRegion("REGION"), kHost("HOST"), kBoss("BOSS");
  if (line.Empty()) return RecordKind::kOther;
  switch (UpperCase(line.At(1))) {
    case 'H': return HasKeyword(line, kHost) ? RecordKind::kHost : RecordKind::kOther;
    case 'R': return HasKeyword(line, kRegion) ? RecordKind::kRegion : RecordKind::kOther;
    case 'Z': return HasKeyword(line, kZone) ? RecordKind::kZone : RecordKind::kOther;
    case 'B': return HasKeyword(line, kBoss) ? RecordKind::kBoss : RecordKind::kOther;
    default: return RecordKind::kOther;
  }
}
