#include "list_input/list_crc.h"

#include <cstring>

#include "list_input/list_header.h"
#include "vocabulary/line_ends.h"

// GRENLIX_PORTABLE_CHECK builds only the plain C++ forms, as on processors
// other than x86, GRENLIX_SSE2_CHECK only the SSE2 ones, as on x86 processors
// without the wider forms, and GRENLIX_PCLMUL_CHECK folds 128 bits at a time,
// as on x86 processors that multiply no wider, so that they can be tested
// here too.
#if defined(__SSE2__) && !defined(GRENLIX_PORTABLE_CHECK)
#define NATIVE_SSE2 1
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(GRENLIX_PORTABLE_CHECK) && !defined(GRENLIX_SSE2_CHECK)
#define NATIVE_X86_DISPATCH 1
#include <immintrin.h>
#endif

namespace list_input {
namespace {

constexpr uint16_t kPolynomial = 0x1021;
// A header is one short line; what is longer than this is no header.
constexpr size_t kFirstLineLimit = 1024;

// ---------------------------------------------------------------------------
// The CRC, table-driven: the portable form, and the one for short pieces.

// table[k][b]: the register after byte b followed by k zero bytes, from 0.
// Sixteen tables let sixteen bytes be folded in with independent look-ups
// instead of a chain of sixteen dependent ones.
struct CrcTables {
  uint16_t table[16][256];
  constexpr CrcTables() : table() {
    for (int b = 0; b < 256; ++b) {
      uint16_t crc = static_cast<uint16_t>(b << 8);
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
      table[0][b] = crc;
    }
    for (int k = 1; k < 16; ++k)
      for (int b = 0; b < 256; ++b) {
        uint16_t before = table[k - 1][b];
        table[k][b] = static_cast<uint16_t>((before << 8) ^ table[0][before >> 8]);
      }
  }
};
constexpr CrcTables kTables;

inline uint16_t CrcByte(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>((crc << 8) ^ kTables.table[0][(crc >> 8) ^ byte]);
}

inline uint16_t CrcSixteen(uint16_t crc, const uint8_t* p) {
  const auto& t = kTables.table;
  return static_cast<uint16_t>(t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^
                               t[12][p[3]] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^
                               t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^
                               t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
}

uint16_t Crc16Sliced(uint16_t crc, const uint8_t* bytes, size_t size) {
  const uint8_t* end = bytes + size;
  while (end - bytes >= 16) {
    crc = CrcSixteen(crc, bytes);
    bytes += 16;
  }
  while (bytes < end) crc = CrcByte(crc, *bytes++);
  return crc;
}

// ---------------------------------------------------------------------------
// Line ends, 64 bytes at a time. In CR LF text every LF sits right after a CR,
// so the LF mask equals the CR mask moved up one bit; every bit where they
// differ is a place where normalising puts a byte in (a CR before a lone LF,
// an LF after a lone CR).

struct WindowMasks {
  uint64_t cr, lf, ctrl_z;  // bit i stands for byte i
};

#if NATIVE_SSE2
inline uint64_t MaskOf(__m128i a, __m128i b, __m128i c, __m128i d, __m128i value) {
  uint64_t m0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, value)));
  uint64_t m1 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, value)));
  uint64_t m2 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, value)));
  uint64_t m3 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(d, value)));
  return m0 | (m1 << 16) | (m2 << 32) | (m3 << 48);
}

inline WindowMasks MasksOf(const uint8_t* p) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  return {MaskOf(a, b, c, d, _mm_set1_epi8(kCarriageReturn)),
          MaskOf(a, b, c, d, _mm_set1_epi8(kLineFeed)),
          MaskOf(a, b, c, d, _mm_set1_epi8(kEndMark))};
}
#else
// Eight bytes at a time in a plain 64-bit word.
// The top bit of each byte of `word` that equals the byte repeated in
// `repeated`; exact, since no carry crosses from one byte into the next.
inline uint64_t EqualBytes(uint64_t word, uint64_t repeated) {
  const uint64_t low_seven = 0x7F7F7F7F7F7F7F7FULL;
  uint64_t differ = word ^ repeated;
  return ~(((differ & low_seven) + low_seven) | differ | low_seven);
}

// Those top bits as eight bits, byte 0's lowest.
inline uint64_t Gathered(uint64_t top_bits) {
  return ((top_bits >> 7) * 0x0102040810204080ULL) >> 56;
}

// Eight bytes, byte 0 lowest whatever the processor's byte order.
inline uint64_t WordAt(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;

inline WindowMasks MasksOf(const uint8_t* p) {
  const uint64_t ones = kOnes;
  WindowMasks masks{0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    uint64_t word = WordAt(p + 8 * i);
    masks.cr |= Gathered(EqualBytes(word, ones * kCarriageReturn)) << (8 * i);
    masks.lf |= Gathered(EqualBytes(word, ones * kLineFeed)) << (8 * i);
    masks.ctrl_z |= Gathered(EqualBytes(word, ones * kEndMark)) << (8 * i);
  }
  return masks;
}
#endif

// Bits of the window where a byte goes in, or where a Ctrl-Z stands, given
// whether the byte before the window was a CR.
inline uint64_t EventsOf(const WindowMasks& masks, uint64_t carry) {
  return (((masks.cr << 1) | carry) ^ masks.lf) | masks.ctrl_z;
}

// ---------------------------------------------------------------------------
// Carry-less multiplication: the running remainder is folded forward over 512
// bits at a time in four independent lanes, so the multiplier's latency is
// hidden, which the table's chain of look-ups cannot do; only a last 16 bytes
// go through the table. (Checking the line ends inside the same loop was
// slower: the compares compete with the multiplier for the vector units.)

#if NATIVE_X86_DISPATCH
#define NATIVE_FOLDING __attribute__((target("pclmul,ssse3")))

// x^n mod P.
constexpr uint64_t PowerOfX(unsigned n) {
  uint32_t remainder = 1;
  for (unsigned i = 0; i < n; ++i) {
    remainder <<= 1;
    if (remainder & 0x10000) remainder ^= 0x10000 | kPolynomial;
  }
  return remainder;
}

// value = high * x^64 + low  ->  something congruent to value * x^d, for
// powers holding x^(d+64) and x^d mod P.
NATIVE_FOLDING inline __m128i Fold(__m128i value, __m128i powers) {
  return _mm_xor_si128(_mm_clmulepi64_si128(value, powers, 0x00),
                       _mm_clmulepi64_si128(value, powers, 0x11));
}

// Constants, so that no compiler works them out inside the loop.
constexpr long long kXTo576 = PowerOfX(576), kXTo512 = PowerOfX(512);
constexpr long long kXTo192 = PowerOfX(192), kXTo128 = PowerOfX(128);

NATIVE_FOLDING inline __m128i FoldBy512(__m128i value) {
  return Fold(value, _mm_set_epi64x(kXTo576, kXTo512));
}

NATIVE_FOLDING inline __m128i FoldBy128(__m128i value) {
  return Fold(value, _mm_set_epi64x(kXTo192, kXTo128));
}

// The first byte is the polynomial's highest: each 16-byte block is turned
// around so that its bit 127 is the first byte's top bit.
NATIVE_FOLDING inline __m128i Turned(__m128i value) {
  return _mm_shuffle_epi8(value,
                          _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

NATIVE_FOLDING inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The register so far weighs like the first two bytes of what follows.
NATIVE_FOLDING inline __m128i WithRegister(__m128i turned_first, uint16_t crc) {
  return _mm_xor_si128(turned_first, _mm_set_epi16(static_cast<short>(crc), 0, 0, 0, 0, 0, 0, 0));
}

// Four lanes 16 bytes apart into one: the last lane's place.
NATIVE_FOLDING inline __m128i Joined(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
  x1 = _mm_xor_si128(x1, FoldBy128(x0));
  x2 = _mm_xor_si128(x2, FoldBy128(x1));
  return _mm_xor_si128(x3, FoldBy128(x2));
}

// The register for a remainder congruent to everything so far: its 16 bytes
// through the table from 0.
NATIVE_FOLDING inline uint16_t Register(__m128i remainder) {
  uint8_t bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), Turned(remainder));
  return Crc16Sliced(0, bytes, 16);
}

// For 64 bytes or more.
NATIVE_FOLDING uint16_t Crc16Folded(uint16_t crc, const uint8_t* p, size_t size) {
  __m128i x0 = WithRegister(Turned(Load(p)), crc);
  __m128i x1 = Turned(Load(p + 16));
  __m128i x2 = Turned(Load(p + 32));
  __m128i x3 = Turned(Load(p + 48));
  p += 64;
  size -= 64;
  while (size >= 64) {
    x0 = _mm_xor_si128(FoldBy512(x0), Turned(Load(p)));
    x1 = _mm_xor_si128(FoldBy512(x1), Turned(Load(p + 16)));
    x2 = _mm_xor_si128(FoldBy512(x2), Turned(Load(p + 32)));
    x3 = _mm_xor_si128(FoldBy512(x3), Turned(Load(p + 48)));
    p += 64;
    size -= 64;
  }
  __m128i x = Joined(x0, x1, x2, x3);
  while (size >= 16) {
    x = _mm_xor_si128(FoldBy128(x), Turned(Load(p)));
    p += 16;
    size -= 16;
  }
  return Crc16Sliced(Register(x), p, size);
}

#if !defined(GRENLIX_PCLMUL_CHECK)
// The same folding two blocks to a register where the processor multiplies
// 256 bits at once: four lanes of 32 bytes, folded forward over 1024 bits.
#define NATIVE_WIDE_FOLDING __attribute__((target("avx2,pclmul,vpclmulqdq")))
constexpr long long kXTo1088 = PowerOfX(1088), kXTo1024 = PowerOfX(1024);

NATIVE_WIDE_FOLDING inline __m256i TurnedWide(const uint8_t* at) {
  const __m128i order = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                             _mm256_broadcastsi128_si256(order));
}

NATIVE_WIDE_FOLDING inline __m256i FoldBy1024(__m256i value) {
  const __m256i powers = _mm256_set_epi64x(kXTo1088, kXTo1024, kXTo1088, kXTo1024);
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(value, powers, 0x00),
                          _mm256_clmulepi64_epi128(value, powers, 0x11));
}

// Four lanes of 32 bytes, folded forward over 1024 bits.
struct WideLanes {
  __m256i y0, y1, y2, y3;
};

// The lanes of the first 128 bytes, the register so far weighing like their
// first two bytes.
NATIVE_WIDE_FOLDING inline WideLanes StartLanes(uint16_t crc, const uint8_t* p) {
  return {_mm256_xor_si256(TurnedWide(p), _mm256_set_epi64x(0, 0, int64_t{crc} << 48, 0)),
          TurnedWide(p + 32), TurnedWide(p + 64), TurnedWide(p + 96)};
}

// The next 128 bytes folded in.
NATIVE_WIDE_FOLDING inline void FoldInto(WideLanes* lanes, const uint8_t* p) {
  lanes->y0 = _mm256_xor_si256(FoldBy1024(lanes->y0), TurnedWide(p));
  lanes->y1 = _mm256_xor_si256(FoldBy1024(lanes->y1), TurnedWide(p + 32));
  lanes->y2 = _mm256_xor_si256(FoldBy1024(lanes->y2), TurnedWide(p + 64));
  lanes->y3 = _mm256_xor_si256(FoldBy1024(lanes->y3), TurnedWide(p + 96));
}

// The register for the lanes and the `size` bytes at `p` after them.
NATIVE_WIDE_FOLDING inline uint16_t FinishLanes(const WideLanes& lanes, const uint8_t* p,
                                                size_t size) {
  // The eight blocks in the list's order, 16 bytes apart, into one.
  const __m128i blocks[8] = {
      _mm256_castsi256_si128(lanes.y0), _mm256_extracti128_si256(lanes.y0, 1),
      _mm256_castsi256_si128(lanes.y1), _mm256_extracti128_si256(lanes.y1, 1),
      _mm256_castsi256_si128(lanes.y2), _mm256_extracti128_si256(lanes.y2, 1),
      _mm256_castsi256_si128(lanes.y3), _mm256_extracti128_si256(lanes.y3, 1)};
  // The compiler leaves the registers' upper halves dirty on the way out
  // (the tail call), and the 128-bit code that runs next pays for it: the
  // line pass took longer by more than the fold saved.
  _mm256_zeroupper();
  __m128i x = blocks[0];
  for (int i = 1; i < 8; ++i) x = _mm_xor_si128(FoldBy128(x), blocks[i]);
  while (size >= 16) {
    x = _mm_xor_si128(FoldBy128(x), Turned(Load(p)));
    p += 16;
    size -= 16;
  }
  return Crc16Sliced(Register(x), p, size);
}

// For 128 bytes or more.
NATIVE_WIDE_FOLDING uint16_t Crc16FoldedWide(uint16_t crc, const uint8_t* p, size_t size) {
  WideLanes lanes = StartLanes(crc, p);
  size_t done = 128;
  for (; size - done >= 128; done += 128) FoldInto(&lanes, p + done);
  return FinishLanes(lanes, p + done, size - done);
}
#endif

__attribute__((target("avx2"))) inline uint64_t Mask64(const uint8_t* p, char value) {
  const __m256i wanted = _mm256_set1_epi8(value);
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted))) |
         static_cast<uint64_t>(
             static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted))))
             << 32;
}

// The bytes among the 64 at `p` that break CR LF text: an LF whose byte
// before (at p - 1, which must be readable) is no CR, a CR whose byte after
// is no LF, an end mark. Nonzero lanes where there are any.
__attribute__((target("avx2"))) inline __m256i BreaksOf64(const uint8_t* p) {
  const __m256i cr = _mm256_set1_epi8(kCarriageReturn), lf = _mm256_set1_epi8(kLineFeed);
  const __m256i mark = _mm256_set1_epi8(static_cast<char>(kEndMark));
  __m256i breaks = _mm256_setzero_si256();
  for (int half = 0; half < 64; half += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 1));
    breaks = _mm256_or_si256(
        breaks, _mm256_or_si256(
                    _mm256_xor_si256(_mm256_cmpeq_epi8(bytes, lf), _mm256_cmpeq_epi8(before, cr)),
                    _mm256_cmpeq_epi8(bytes, mark)));
  }
  return breaks;
}

// Whether the first window at `p` is clean, by its masks: the byte before
// it is known only by the carry.
__attribute__((target("avx2"))) inline bool FirstWindowClean(const uint8_t* p, uint64_t carry) {
  const uint64_t crs = Mask64(p, kCarriageReturn);
  return ((((crs << 1) | carry) ^ Mask64(p, kLineFeed)) | Mask64(p, kEndMark)) == 0;
}

// How many whole 64-byte windows from `p` on are clean. `carry` is the CR
// flag of the byte before `p`, and becomes that of the last clean byte. The
// first window goes by its masks (FirstWindowClean); after it every byte's
// own byte before is at hand, and two windows are asked at once.
__attribute__((target("avx2"))) size_t CleanWindowsAvx2(const uint8_t* p, size_t size,
                                                        uint64_t* carry) {
  if (size < 64 || !FirstWindowClean(p, *carry)) return 0;
  size_t done = 64;
  while (size - done >= 128) {
    const __m256i breaks = _mm256_or_si256(BreaksOf64(p + done), BreaksOf64(p + done + 64));
    if (!_mm256_testz_si256(breaks, breaks)) break;
    done += 128;
  }
  while (size - done >= 64) {
    const __m256i breaks = BreaksOf64(p + done);
    if (!_mm256_testz_si256(breaks, breaks)) break;
    done += 64;
  }
  *carry = p[done - 1] == kCarriageReturn ? 1 : 0;
  return done;
}

#if !defined(GRENLIX_PCLMUL_CHECK)
// CleanWindowsAvx2 and Crc16FoldedWide in one pass, for 128 bytes or more:
// each 128 bytes are asked whether they are clean and folded in while they
// are in the registers. The compares use other units than the multiplier's.
// `crc` becomes the CRC with the clean windows; their bytes are answered.
NATIVE_WIDE_FOLDING size_t CleanWindowsFoldedWide(uint16_t* crc, const uint8_t* p, size_t size,
                                                  uint64_t* carry) {
  if (!FirstWindowClean(p, *carry)) return 0;
  const __m256i second = BreaksOf64(p + 64);
  if (!_mm256_testz_si256(second, second)) {
    *crc = Crc16Sliced(*crc, p, 64);
    *carry = p[63] == kCarriageReturn ? 1 : 0;
    return 64;
  }
  WideLanes lanes = StartLanes(*crc, p);
  size_t done = 128;
  while (size - done >= 128) {
    const uint8_t* block = p + done;
    const __m256i breaks = _mm256_or_si256(BreaksOf64(block), BreaksOf64(block + 64));
    if (!_mm256_testz_si256(breaks, breaks)) break;
    FoldInto(&lanes, block);
    done += 128;
  }
  // One window more where the 128 bytes after hold a break in their second half only.
  size_t tail = 0;
  if (size - done >= 64) {
    const __m256i breaks = BreaksOf64(p + done);
    if (_mm256_testz_si256(breaks, breaks)) tail = 64;
  }
  *crc = FinishLanes(lanes, p + done, tail);
  done += tail;
  *carry = p[done - 1] == kCarriageReturn ? 1 : 0;
  return done;
}
#endif
#endif

// How many whole 64-byte windows from `p` on are clean (as CleanWindowsAvx2).
#if NATIVE_SSE2
size_t CleanWindowsPortable(const uint8_t* p, size_t size, uint64_t* carry) {
  size_t done = 0;
  uint64_t cr_carry = *carry;
  while (size - done >= 64) {
    WindowMasks masks = MasksOf(p + done);
    if (EventsOf(masks, cr_carry) != 0) break;
    cr_carry = masks.cr >> 63;
    done += 64;
  }
  *carry = cr_carry;
  return done;
}
#else
// Word by word, on the bytes' top bits as EqualBytes leaves them: each LF's
// bit must sit one byte above a CR's.
size_t CleanWindowsPortable(const uint8_t* p, size_t size, uint64_t* carry) {
  size_t done = 0;
  uint64_t cr_before = *carry << 7;  // the top bit of the byte before, as byte 0's
  while (size - done >= 64) {
    uint64_t cr_window_before = cr_before;
    uint64_t odd = 0;
    for (int i = 0; i < 8; ++i) {
      uint64_t word = WordAt(p + done + 8 * i);
      uint64_t crs = EqualBytes(word, kOnes * kCarriageReturn);
      odd |= (EqualBytes(word, kOnes * kLineFeed) ^ ((crs << 8) | cr_before)) |
             EqualBytes(word, kOnes * kEndMark);
      cr_before = crs >> 56;
    }
    if (odd != 0) {
      cr_before = cr_window_before;
      break;
    }
    done += 64;
  }
  *carry = cr_before >> 7;
  return done;
}
#endif

// The fastest forms this processor runs, chosen on first use (so that a CRC
// taken while the program's statics are set up finds them chosen already).
struct Kernels {
  uint16_t (*crc_long)(uint16_t, const uint8_t*, size_t) = Crc16Sliced;
  size_t (*clean_windows)(const uint8_t*, size_t, uint64_t*) = CleanWindowsPortable;
  // Both at once, for 128 bytes or more; none where they are not made so.
  size_t (*clean_windows_folded)(uint16_t*, const uint8_t*, size_t, uint64_t*) = nullptr;
  Kernels() {
#if NATIVE_X86_DISPATCH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3")) crc_long = Crc16Folded;
#if !defined(GRENLIX_PCLMUL_CHECK)
    if (__builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2")) {
      crc_long = Crc16FoldedWide;
      clean_windows_folded = CleanWindowsFoldedWide;
    }
#endif
    if (__builtin_cpu_supports("avx2")) clean_windows = CleanWindowsAvx2;
#endif
  }
};
const Kernels& TheKernels() {
  static const Kernels kernels;
  return kernels;
}

// Below this the table is as quick as setting up the folds.
constexpr size_t kFoldFrom = 256;
// Clean windows in a row after which the rest of a clean stretch is handed to
// the scan and the folding loop; fewer would pay their set-up too often in
// LF-only text.
constexpr int kCleanWindowsBeforeFolding = 4;
// A clean stretch is scanned and folded this much at a time, so that the fold
// finds the bytes still in the first-level cache.
constexpr size_t kStretchPiece = 16 * 1024;

}  // namespace

uint16_t Crc16(uint16_t crc, const uint8_t* bytes, size_t size) {
  return size >= kFoldFrom ? TheKernels().crc_long(crc, bytes, size)
                           : Crc16Sliced(crc, bytes, size);
}

namespace {

// What the CRC is taken over, gathered so that the fast kernel sees long
// stretches even where nearly every line end takes a byte (an LF-only list):
// short runs and the bytes put in between are copied together first.
class NormalisedBytes {
 public:
  explicit NormalisedBytes(uint16_t crc) : crc_(crc) {}
  void Add(const uint8_t* bytes, size_t size) {
    if (size > sizeof staged_ - staged_size_) Flush();
    if (size > sizeof staged_) {
      crc_ = Crc16(crc_, bytes, size);
      return;
    }
    std::memcpy(staged_ + staged_size_, bytes, size);
    staged_size_ += size;
  }
  void AddByte(uint8_t byte) {
    if (staged_size_ == sizeof staged_) Flush();
    staged_[staged_size_++] = byte;
  }
  // Takes clean windows from `p` on; answers how many bytes.
  size_t AddCleanWindows(const uint8_t* p, size_t size, uint64_t* carry) {
    Flush();
    if (TheKernels().clean_windows_folded != nullptr && size >= 128)
      return TheKernels().clean_windows_folded(&crc_, p, size, carry);
    size_t done = 0;
    for (;;) {
      size_t piece = size - done < kStretchPiece ? size - done : kStretchPiece;
      size_t clean = TheKernels().clean_windows(p + done, piece, carry);
      crc_ = Crc16(crc_, p + done, clean);
      done += clean;
      if (clean < piece || done == size) return done;
    }
  }
  uint16_t Crc() {
    Flush();
    return crc_;
  }

 private:
  void Flush() {
    crc_ = Crc16(crc_, staged_, staged_size_);
    staged_size_ = 0;
  }

  uint16_t crc_;
  size_t staged_size_ = 0;
  uint8_t staged_[8192];
};

}  // namespace

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The CRC at the end of a header line, when the line is a header.
bool StatedCrc(const std::string& line, uint16_t* crc) {
  if (line.empty() || line[0] != ';') return false;
  size_t end = line.size();
  while (end > 0 && IsBlank(line[end - 1])) --end;
  size_t digits_start = end;
  while (digits_start > 0 && IsDigit(line[digits_start - 1])) --digits_start;
  if (digits_start == end) return false;
  size_t colon = digits_start;
  while (colon > 0 && IsBlank(line[colon - 1])) --colon;
  if (colon == 0 || line[colon - 1] != ':') return false;
  size_t significant = digits_start;
  while (significant < end - 1 && line[significant] == '0') ++significant;
  // More digits than 65535 has could only wrap into range.
  if (end - significant > 5) return false;
  uint32_t value = 0;
  for (size_t i = significant; i < end; ++i)
    value = value * 10 + static_cast<uint32_t>(line[i] - '0');
  if (value > 0xFFFF) return false;
  *crc = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

void ListCrc::Feed(const uint8_t* bytes, size_t size) {
  const uint8_t* end = bytes + size;
  if (ended_) return;
  if (in_first_line_) FeedFirstLine(bytes, end);
  if (ended_ || bytes == end) return;
  if (skip_lf_) {
    skip_lf_ = false;
    if (*bytes == kLineFeed) ++bytes;
  }
  FeedBody(bytes, end);
}

void ListCrc::FeedFirstLine(const uint8_t*& bytes, const uint8_t* end) {
  // An end mark ends the list where a line starts; inside the line it is text.
  if (first_line_.empty() && bytes < end && *bytes == kEndMark) {
    in_first_line_ = false;
    ended_ = true;
    return;
  }
  const uint8_t* p = bytes;
  while (p < end && *p != kCarriageReturn && *p != kLineFeed) ++p;
  size_t room = kFirstLineLimit - first_line_.size();
  size_t length = static_cast<size_t>(p - bytes);
  if (length > room) {
    first_line_too_long_ = true;
    length = room;
  }
  first_line_.append(reinterpret_cast<const char*>(bytes), length);
  bytes = p;
  if (p == end) return;
  in_first_line_ = false;
  // A list whose first line states no CRC is not checked: its body need not
  // be looked at.
  uint16_t stated = 0;
  if (first_line_too_long_ || !StatedCrc(HeaderLine(), &stated)) {
    ended_ = true;
  } else {
    skip_lf_ = *p == kCarriageReturn;
    ++bytes;
  }
}

// The bytes are taken in runs as they are, with a byte put in wherever a line
// end is not CR LF; long clean stretches go to the folding loop directly. A
// Ctrl-Z is looked at wherever it stands (no window with one is clean), and
// ends the body only where a line starts; inside a line it is counted as text.
void ListCrc::FeedBody(const uint8_t* bytes, const uint8_t* end) {
  NormalisedBytes body(crc_);
  uint64_t carry = previous_cr_ ? 1 : 0;
  uint64_t line_start = at_line_start_ ? 1 : 0;  // the byte before was a line end
  const uint8_t* run = bytes;                    // start of what is not yet added
  const uint8_t* p = bytes;
  int clean_in_a_row = 0;
  while (p < end) {
    size_t available = static_cast<size_t>(end - p);
    if (clean_in_a_row >= kCleanWindowsBeforeFolding && available >= 64) {
      body.Add(run, static_cast<size_t>(p - run));
      const size_t clean = body.AddCleanWindows(p, available, &carry);
      p += clean;
      if (clean > 0) line_start = p[-1] == kCarriageReturn || p[-1] == kLineFeed ? 1 : 0;
      run = p;
      clean_in_a_row = 0;
      continue;
    }
    WindowMasks masks;
    const uint8_t* window = p;
    uint64_t valid = ~uint64_t{0};
    uint8_t tail[64];
    if (available >= 64) {
      masks = MasksOf(p);
    } else {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, p, available);
      masks = MasksOf(tail);
      valid = (uint64_t{1} << available) - 1;
    }
    uint64_t cr_before = (masks.cr << 1) | carry;
    uint64_t starts = ((masks.cr | masks.lf) << 1) | line_start;
    uint64_t events = EventsOf(masks, carry) & valid;
    clean_in_a_row = events == 0 ? clean_in_a_row + 1 : 0;
    while (events != 0) {
      int at = __builtin_ctzll(events);
      body.Add(run, static_cast<size_t>(window + at - run));
      run = window + at;
      if ((masks.ctrl_z >> at) & 1) {
        if (((starts >> at) & 1) == 0) {  // text, inside a line
          events &= events - 1;
          continue;
        }
        // A CR right before the Ctrl-Z is a lone one.
        if ((cr_before >> at) & 1) body.AddByte(kLineFeed);
        crc_ = body.Crc();
        previous_cr_ = false;
        ended_ = true;
        return;
      }
      body.AddByte(window[at] == kLineFeed ? kCarriageReturn : kLineFeed);
      events &= events - 1;
    }
    const unsigned last = available >= 64 ? 63 : static_cast<unsigned>(available - 1);
    carry = (masks.cr >> last) & 1;
    line_start = ((masks.cr | masks.lf) >> last) & 1;
    p = available >= 64 ? p + 64 : end;
  }
  body.Add(run, static_cast<size_t>(end - run));
  crc_ = body.Crc();
  previous_cr_ = carry != 0;
  at_line_start_ = line_start != 0;
}

std::string ListCrc::HeaderLine() const {
  std::string line = first_line_;
  if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  return line;
}

ListCrcResult ListCrc::Stated() const {
  ListCrcResult stated;
  if (in_first_line_) return stated;
  const std::string line = HeaderLine();
  stated.day = StatedDayNumber(line);
  stated.date = StatedDate(line);
  return stated;
}

ListCrcResult ListCrc::Finish() {
  // A lone CR at the very end still counts as a line end.
  if (!ended_ && !in_first_line_ && previous_cr_) crc_ = CrcByte(crc_, kLineFeed);
  previous_cr_ = false;
  ended_ = true;

  const std::string line = HeaderLine();
  ListCrcResult result;
  result.computed_crc = crc_;
  result.day = StatedDayNumber(line);
  result.date = StatedDate(line);
  if (!first_line_too_long_ && StatedCrc(line, &result.stated_crc))
    result.verdict = result.stated_crc == crc_ ? CrcVerdict::kMatches : CrcVerdict::kMismatch;
  return result;
}

}  // namespace list_input
