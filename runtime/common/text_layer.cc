// The one text layer: each operation is a few calls of the edition's
// PlatformFiles, ruled by its TextPolicy (runtime/common/edition_policies.h), or of
// a step the edition hands to the operation (OwnOpening, the read on past
// the end mark: the native edition's lists).
//
// A line is read into a ShortText up to its 255 characters (ReadLine, sixteen
// bytes at a time where SSE2 is there); the rest of a longer line is passed
// over to its line end (PassLineEnd); ReadWholeLine hands a line of any
// length on in pieces (the native edition's node lines), and SkipLinesUnless passes whole lines
// by their ends alone, counting the same 255.
//
// A full disk reaches the program as a failed write on every edition, though
// each platform tells it its own way. The host layer tells it at the write
// that meets it (host/host_write_behind.cc); the DOS and OS/2
// stand-ins answer a short write, which WriteOut stores as the policy's
// partial_write_code (101); the Windows stand-in answers error 112 and the
// native file calls ENOSPC, stored as they are (with Windows' large buffer,
// often only at the commit's flush). The file's WriteFailed then ends the
// program's loop (extract/extract.cc), which drops the file: status 5.
#include "runtime/common/text_layer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#if defined(__clang__)
#define KEPT_FROM_CALLERS __attribute__((noinline))
#else
#define KEPT_FROM_CALLERS __attribute__((noipa))
#endif
#endif

namespace text_layer {
namespace {

// The one process-wide error state, and the Windows I/O check flag.
int io_result = 0;
bool io_check = false;

bool Sticky(const EditionFiles& edition) {
  return edition.policy.error_rule == ErrorRule::kKeptUntilTaken;
}

// Windows starts every operation but erasing by clearing the state.
void BeginOperation(const EditionFiles& edition) {
  if (!Sticky(edition)) io_result = 0;
}

// DOS and OS/2 skip reads and writes while an earlier failure waits to be taken.
bool Blocked(const EditionFiles& edition) { return Sticky(edition) && io_result != 0; }

void Fail(const EditionFiles& edition, int code, CheckedFailure kind = CheckedFailure::kInOut) {
  if (io_check && edition.platform.raise_checked != nullptr)
    edition.platform.raise_checked(code, kind);
  io_result = code;
}

}  // namespace

// The one text layer; the only code that reaches inside a TextFile.
class TextLayer {
 public:
  // The first failure of a file is the one its message names.
  static void KeepFirstFailure(TextFile& file, int code) {
    if (file.failure_code_ == 0) file.failure_code_ = code;
  }

  static void ResetTransfer(TextFile& file) {
    file.position_ = 0;
    file.valid_ = 0;
    file.end_mark_met_ = false;
    file.read_failed_ = false;
    file.write_failed_ = false;
    file.failure_code_ = 0;
  }

  // One platform read refills the buffer. False at the physical end, or when the
  // read fails (which counts as the physical end, its code stored).
  static bool Fill(const EditionFiles& edition, TextFile& file) {
    file.position_ = 0;
    file.valid_ = 0;
    if (file.capacity_ == 0) return false;
    uint32_t got = 0;
    int code = edition.platform.read(file.handle_, file.buffer_, file.capacity_, &got);
    if (code != 0) {
      file.read_failed_ = true;
      KeepFirstFailure(file, code);
      Fail(edition, code);
      return false;
    }
    file.valid_ = got;
    return got > 0;
  }

  // The bytes that stop a line's text besides a carriage return: a line feed
  // and the end mark, each where the edition's policy makes it one; a byte
  // that is none stands as a second carriage return.
  struct StopBytes {
    uint8_t line_feed;
    uint8_t end_mark;
  };

  static StopBytes StopsOf(const EditionFiles& edition) {
    const bool lf = edition.policy.line_ends == LineEnds::kCarriageReturnOrLineFeed;
    const bool mark = edition.policy.end_mark != EndMarkRule::kEndsInputAtLineStart;
    return {lf ? kLineFeed : kCarriageReturn, mark ? kEndMark : kCarriageReturn};
  }

  static inline bool IsLineStop(uint8_t c, StopBytes stops) {
    return c == kCarriageReturn || c == stops.line_feed || c == stops.end_mark;
  }

#if defined(__SSE2__)
  // One bit for each of the sixteen bytes at `bytes` that stops a line's text.
  // All three stop bytes are control characters up to 1A hex: one comparison
  // tells whether any such byte is there, which in a nodelist is mostly not so.
  static __attribute__((always_inline)) inline unsigned LineStops(const uint8_t* bytes,
                                                                  StopBytes stop_bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i low =
        _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(kEndMark))), v);
    if (_mm_movemask_epi8(low) == 0) return 0;
    const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kCarriageReturn)));
    const __m128i mark = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(stop_bytes.end_mark)));
    const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(stop_bytes.line_feed)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(cr, mark), lf)));
  }
#endif

  // Where, between `from` and `to` in the file's buffer, the first byte lies that
  // stops a line's text (a carriage return, or one of `stop_bytes`); `to`
  // when none does. Sixteen bytes are looked at at once where the
  // processor allows it; a last piece shorter than that is looked at through the
  // sixteen bytes that end with it (or begin with it), all inside the buffer,
  // the bits of bytes outside the piece dropped.
  static __attribute__((always_inline)) inline uint32_t FindLineStop(const TextFile& file,
                                                                     uint32_t from, uint32_t to,
                                                                     StopBytes stop_bytes) {
    const uint8_t* buffer = file.buffer_;
    uint32_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= to; i += 16) {
      unsigned stops = LineStops(buffer + i, stop_bytes);
      if (stops != 0) return i + static_cast<uint32_t>(__builtin_ctz(stops));
    }
    if (i == to) return to;
    const uint32_t rest = to - i;
    unsigned stops;
    if (to >= 16) {
      stops = LineStops(buffer + to - 16, stop_bytes) >> (16 - rest);
    } else if (i + 16 <= file.capacity_) {
      stops = LineStops(buffer + i, stop_bytes) & ((1u << rest) - 1);
    } else {
      for (; i < to; ++i) {
        if (IsLineStop(buffer[i], stop_bytes)) return i;
      }
      return to;
    }
    return stops != 0 ? i + static_cast<uint32_t>(__builtin_ctz(stops)) : to;
#else
    for (; i < to; ++i) {
      if (IsLineStop(buffer[i], stop_bytes)) return i;
    }
    return to;
#endif
  }

#if defined(__SSE2__)
  // Stores the sixteen bytes at `position` after the text, and tells which of
  // them stop a line's text.
  static __attribute__((always_inline)) inline unsigned StorePiece(const TextFile& file,
                                                                   uint32_t position,
                                                                   ShortText& text,
                                                                   StopBytes stop_bytes) {
    const uint8_t* bytes = file.buffer_ + position;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text.Room()),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    return LineStops(bytes, stop_bytes);
  }

  // Copies the text from the buffer sixteen bytes at a time while a piece fits
  // the text, each piece stored whole before its stops are looked at (the bytes
  // after a stop are not kept). The last buffered bytes, fewer than sixteen, are
  // one piece too where the buffer has slack after them (the inline buffer's):
  // the bytes there are not the file's and are not kept. True when a byte that
  // stops the text was reached: the file's position is then at it.
  static __attribute__((always_inline)) inline bool CopyWholePieces(TextFile& file, ShortText& text,
                                                                    StopBytes stop_bytes) {
    uint32_t position = file.position_;
    unsigned stops = 0;
    while (position + 16 <= file.valid_ && text.Length() + 16 <= kShortTextCapacity) {
      stops = StorePiece(file, position, text, stop_bytes);
      if (stops != 0) break;
      text.Keep(16);
      position += 16;
    }
    const uint32_t rest = file.valid_ - position;
    if (stops == 0 && rest > 0 && rest < 16 && file.buffer_ == file.inline_buffer_ &&
        text.Length() + 16 <= kShortTextCapacity) {
      stops = StorePiece(file, position, text, stop_bytes) & ((1u << rest) - 1);
      if (stops == 0) {
        text.Keep(static_cast<int>(rest));
        position += rest;
      }
    }
    if (stops != 0) {
      const int kept = __builtin_ctz(stops);
      text.Keep(kept);
      position += static_cast<uint32_t>(kept);
    }
    file.position_ = position;
    return stops != 0;
  }
#else
  static inline bool CopyWholePieces(TextFile&, ShortText&, StopBytes) { return false; }
#endif

  // The next byte without taking it, or -1 at the physical end.
  static int Peek(const EditionFiles& edition, TextFile& file) {
    if (file.position_ == file.valid_ && !Fill(edition, file)) return -1;
    return file.buffer_[file.position_];
  }

  static void WriteOut(const EditionFiles& edition, TextFile& file, const uint8_t* bytes,
                       uint32_t size) {
    if (size == 0) return;
    uint32_t written = 0;
    int code = edition.platform.write(file.handle_, bytes, size, &written);
    if (code == 0 && written < size && !file.line_flush_) code = edition.policy.partial_write_code;
    if (code != 0) {
      file.write_failed_ = true;
      KeepFirstFailure(file, code);
      Fail(edition, code);
    }
  }

  static void FlushBuffer(const EditionFiles& edition, TextFile& file) {
    uint32_t size = file.position_;
    file.position_ = 0;
    WriteOut(edition, file, file.buffer_, size);
  }

  static bool Usable(const EditionFiles& edition, TextFile& file, FileState wanted) {
    if (file.state_ == wanted) return true;
    const MisuseCodes& misuse = edition.policy.misuse;
    Fail(edition, wanted == FileState::kReading ? misuse.not_reading : misuse.not_writing);
    return false;
  }

  static void Bind(const EditionFiles& edition, TextFile& file, FileState mode, intptr_t handle,
                   bool standard) {
    file.handle_ = handle;
    file.state_ = mode;
    ResetTransfer(file);
    if (edition.policy.buffer_inline) {
      file.buffer_ = file.inline_buffer_;
      file.capacity_ = edition.policy.buffer_size;
    } else if (standard) {
      file.buffer_ = nullptr;
      file.capacity_ = 0;
    } else {
      file.buffer_ = edition.platform.take_buffer(edition.policy.buffer_size);
      file.capacity_ = edition.policy.buffer_size;
    }
    file.line_flush_ = mode == FileState::kWriting &&
                       edition.platform.needs_line_flush != nullptr &&
                       edition.platform.needs_line_flush(handle);
  }

  static void AssignName(const EditionFiles& edition, TextFile& file, const ShortText& name) {
    BeginOperation(edition);
    int length =
        name.Length() < edition.policy.name_limit ? name.Length() : edition.policy.name_limit;
    std::memcpy(file.name_, name.Data(), static_cast<size_t>(length));
    file.name_[length] = '\0';  // a zero byte inside the name ends it as well
    file.named_ = true;
    file.state_ = FileState::kClosed;
    file.position_ = 0;
    file.valid_ = 0;
  }

  // `own` (else null) opens for reading in place of the platform.
  static void Open(const EditionFiles& edition, TextFile& file, Opening opening,
                   const OwnOpening* own = nullptr) {
    BeginOperation(edition);
    if (file.state_ != FileState::kClosed) Close(edition, file);
    if (!file.named_) {
      Fail(edition, edition.policy.misuse.never_named, CheckedFailure::kInvalidFileName);
      return;
    }
    const bool reading = opening == Opening::kReading;
    const FileState mode = reading ? FileState::kReading : FileState::kWriting;
    if (file.name_[0] == '\0' && edition.policy.empty_name_is_standard) {
      Bind(edition, file, mode, reading ? 0 : 1, true);
      return;
    }
    intptr_t handle = 0;
    int code = 0;
    switch (opening) {
      case Opening::kReading:
        code = own != nullptr ? own->open(own->context, file.name_, &handle)
                              : edition.platform.open_existing(file.name_, &handle);
        break;
      case Opening::kCreating:
        code = edition.platform.create(file.name_, ExistingFile::kReplaced, &handle);
        break;
      case Opening::kCreatingNew:
        code = edition.platform.create(file.name_, ExistingFile::kKept, &handle);
        break;
    }
    if (code != 0) {
      file.state_ = FileState::kClosed;
      Fail(edition, code, CheckedFailure::kFileNotFound);
      return;
    }
    Bind(edition, file, mode, handle, false);
  }

  static void OpenStandard(const EditionFiles& edition, TextFile& file, FileState mode,
                           intptr_t handle) {
    file.named_ = true;
    file.name_[0] = '\0';
    Bind(edition, file, mode, handle, true);
  }

  static ShortText ReadLine(const EditionFiles& edition, TextFile& file) {
    BeginOperation(edition);
    ShortText text;
    if (!Usable(edition, file, FileState::kReading) || Blocked(edition)) return text;
    const StopBytes stops = StopsOf(edition);
    const bool mark_ends_input = edition.policy.end_mark == EndMarkRule::kEndsInput;

    // Text: up to the line end, the end mark, the physical end or 255 characters.
    // The buffered bytes are taken a run at a time, up to the first byte that stops.
    while (text.Length() < kShortTextCapacity) {
      if (file.position_ == file.valid_ && !Fill(edition, file)) break;
      if (!CopyWholePieces(file, text, stops)) {
        // What is left of the text's room, or of a buffer without slack, is under sixteen bytes.
        if (file.position_ == file.valid_ || text.Length() == kShortTextCapacity) continue;
        const uint8_t* next = file.buffer_ + file.position_;
        uint32_t room = file.valid_ - file.position_;
        uint32_t wanted = static_cast<uint32_t>(kShortTextCapacity - text.Length());
        if (room > wanted) room = wanted;
        uint32_t run =
            FindLineStop(file, file.position_, file.position_ + room, stops) - file.position_;
        text.Append(reinterpret_cast<const char*>(next), static_cast<int>(run));
        file.position_ += run;
        if (run == room) continue;
      }
      // A line end stays for the skip. Windows: Ctrl-Z inside a line ends only
      // that line's text; alone it is the text.
      if (file.buffer_[file.position_] == kEndMark && !mark_ends_input) {
        ++file.position_;
        if (text.Empty()) text.Append(static_cast<char>(kEndMark));
      }
      break;
    }
    PassLineEnd(edition, file);
    return text;
  }

  // ReadLine without its limit: the same steps, the text handed to `take` a
  // buffered run at a time, however long the line.
  static void ReadWholeLine(const EditionFiles& edition, TextFile& file, LinePieces take,
                            void* context) {
    BeginOperation(edition);
    if (!Usable(edition, file, FileState::kReading) || Blocked(edition)) return;
    const StopBytes stops = StopsOf(edition);
    const bool mark_ends_input = edition.policy.end_mark == EndMarkRule::kEndsInput;
    uint64_t taken = 0;
    for (;;) {
      if (file.position_ == file.valid_ && !Fill(edition, file)) break;
      const uint32_t stop = FindLineStop(file, file.position_, file.valid_, stops);
      if (stop > file.position_) {
        take(context, reinterpret_cast<const char*>(file.buffer_ + file.position_),
             stop - file.position_);
        taken += stop - file.position_;
      }
      file.position_ = stop;
      if (stop == file.valid_) continue;
      // Past ReadLine's 255 its skip reads on: an end mark there is the skip's.
      if (file.buffer_[file.position_] == kEndMark && !mark_ends_input &&
          taken < static_cast<uint64_t>(kShortTextCapacity)) {
        ++file.position_;
        if (taken == 0) {
          const char mark = static_cast<char>(kEndMark);
          take(context, &mark, 1);
        }
      }
      break;
    }
    PassLineEnd(edition, file);
  }

  // ReadWholeLine for each line that lies whole in the buffer, its line end
  // and the byte after that with it: the line is handed in one piece, and
  // nothing is read from the platform. A line that holds an end mark, or is
  // followed by one, is left for ReadWholeLine, as is a line the buffer
  // holds only the start of.
  static uint32_t ReadBufferedLines(const EditionFiles& edition, TextFile& file, BufferedLine take,
                                    void* context) {
    BeginOperation(edition);
    if (!Usable(edition, file, FileState::kReading) || Blocked(edition)) return 0;
    if (file.end_mark_met_ || file.read_failed_) return 0;
    const StopBytes stops = StopsOf(edition);
    const uint8_t* buffer = file.buffer_;
    uint32_t handed = 0;
    uint32_t at = file.position_;
    while (at < file.valid_ && buffer[at] != kEndMark) {
      const uint32_t stop = FindLineStop(file, at, file.valid_, stops);
      if (stop == file.valid_) break;
      const uint32_t next = NextLineStart(file, stop);
      if (next == 0) break;
      file.position_ = next;
      ++handed;
      if (!take(context, reinterpret_cast<const char*>(buffer + at), stop - at)) break;
      at = next;
    }
    return handed;
  }

  // ReadLine without keeping the text: the same steps, the characters counted.
  static void PassLine(const EditionFiles& edition, TextFile& file) {
    BeginOperation(edition);
    if (!Usable(edition, file, FileState::kReading) || Blocked(edition)) return;
    const StopBytes stops = StopsOf(edition);
    uint32_t count = 0;
    while (count < static_cast<uint32_t>(kShortTextCapacity)) {
      if (file.position_ == file.valid_ && !Fill(edition, file)) break;
      uint32_t room = file.valid_ - file.position_;
      if (room > kShortTextCapacity - count) room = kShortTextCapacity - count;
      const uint32_t run =
          FindLineStop(file, file.position_, file.position_ + room, stops) - file.position_;
      count += run;
      file.position_ += run;
      if (run == room) continue;
      if (file.buffer_[file.position_] == kEndMark &&
          edition.policy.end_mark != EndMarkRule::kEndsInput) {
        ++file.position_;
      }
      break;
    }
    PassLineEnd(edition, file);
  }

  // Skip: past the line end; the end mark and the physical end stop it in place.
  static void PassLineEnd(const EditionFiles& edition, TextFile& file) {
    const StopBytes stops = StopsOf(edition);
    const bool mark_ends_input = edition.policy.end_mark == EndMarkRule::kEndsInput;
    for (;;) {
      if (file.position_ == file.valid_ && !Fill(edition, file)) break;
      // Mostly the text stopped right at the line end.
      if (!IsLineStop(file.buffer_[file.position_], stops)) {
        file.position_ = FindLineStop(file, file.position_, file.valid_, stops);
        if (file.position_ == file.valid_) continue;
      }
      uint8_t c = file.buffer_[file.position_];
      if (c == kEndMark) {
        file.end_mark_met_ = !mark_ends_input;
        break;
      }
      ++file.position_;
      if (c == kCarriageReturn && Peek(edition, file) == kLineFeed) ++file.position_;
      break;
    }
    // Windows and the native edition: an end mark directly after the line end
    // ends the file's text.
    if (!mark_ends_input && !file.end_mark_met_ && Peek(edition, file) == kEndMark)
      file.end_mark_met_ = true;
  }

#if defined(__SSE2__)
  // The control characters up to the end mark among the 64 bytes at `bytes`, a
  // bit each: every byte that stops a line's text is one of them, and in a
  // nodelist hardly any other.
  __attribute__((always_inline)) static inline uint64_t ControlsIn64(const uint8_t* bytes) {
    const __m128i highest = _mm_set1_epi8(static_cast<char>(kEndMark));
    uint64_t controls = 0;
    for (int piece = 0; piece < 4; ++piece) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * piece));
      const unsigned low =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, highest), v)));
      controls |= uint64_t{low} << (16 * piece);
    }
    return controls;
  }
#endif

  // Whether the line that starts at `at` in the buffer may start as `starts`
  // allows: its first byte, and the next two where they are in the buffer
  // (a line shorter than that has a line end or an end mark there, which no
  // word holds).
  static inline bool MayStart(const TextFile& file, uint32_t at, const LineStarts& starts) {
    const uint8_t* bytes = file.buffer_ + at;
    if (!starts.Has(bytes[0])) return false;
    if (file.valid_ - at < 3) return true;
    return starts.Allows(1, bytes[1]) && starts.Allows(2, bytes[2]);
  }

#if defined(__x86_64__)
  // The bytes among the 64 at `bytes` that are `value`, a bit each.
  __attribute__((target("avx2"))) static inline uint64_t EqualIn64(const uint8_t* bytes,
                                                                   uint8_t value) {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, v)))} |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, v)))} << 32;
  }

  // The 32 bytes at `at` that follow one of 08 to 0F hex (every line end is
  // one) and that the first place of `halves` allows, and those that are an
  // end mark: each such byte's lane all ones.
  struct FirstPlace {
    __m256i low_halves, high_halves;
  };
  __attribute__((target("avx2"))) static inline __m256i CandidatesIn32(const uint8_t* at,
                                                                       const FirstPlace& place) {
    const __m256i seven = _mm256_set1_epi8(7), fifteen = _mm256_set1_epi8(15);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i after_control = _mm256_cmpeq_epi8(_mm256_or_si256(before, seven), fifteen);
    const __m256i allowed = _mm256_and_si256(
        _mm256_shuffle_epi8(place.low_halves, _mm256_and_si256(bytes, fifteen)),
        _mm256_shuffle_epi8(place.high_halves,
                            _mm256_and_si256(_mm256_srli_epi16(bytes, 4), fifteen)));
    return _mm256_or_si256(_mm256_and_si256(after_control, allowed),
                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(kEndMark))));
  }

  // The line starts among the 64 bytes from `base`: each byte after an LF,
  // or after a CR that no LF follows.
  __attribute__((target("avx2"))) static inline uint64_t LineStartsIn64(const uint8_t* buffer,
                                                                        uint32_t base,
                                                                        uint64_t* end_marks) {
    const uint64_t line_feeds = EqualIn64(buffer + base, kLineFeed);
    const uint64_t carriage_returns = EqualIn64(buffer + base, kCarriageReturn);
    *end_marks = EqualIn64(buffer + base, kEndMark);
    const uint8_t before = buffer[base - 1];
    const uint64_t after_line_feed = line_feeds << 1 | uint64_t{before == kLineFeed};
    const uint64_t after_carriage_return =
        carriage_returns << 1 | uint64_t{before == kCarriageReturn};
    return after_line_feed | (after_carriage_return & ~line_feeds);
  }

  // From `line`, the start of a line that is not wanted, passes the lines
  // that start in whole 64-byte windows, where a line feed ends a line of its
  // own. A window is looked at as a whole, without a branch for each line: a
  // byte after one of 08 to 0F hex (every line end among them) whose first
  // place `starts` allows, or an end mark, is all it looks for, and only a
  // window that holds one has its line starts told exactly. Returns the start
  // of a line that may be wanted (`*wanted` true), or else of the last line
  // passed to (before any end mark), from which the steps that look at each
  // line end go on.
  // Kept from the callers' constants (KEPT_FROM_CALLERS): GCC 12,
  // propagating the constant LineStarts into it, read the vectors of its
  // tables as zeros.
  __attribute__((target("avx2"))) KEPT_FROM_CALLERS static uint32_t PassWholeWindows(
      const TextFile& file, uint32_t line, const LineStarts& starts, bool* wanted) {
    const uint8_t* buffer = file.buffer_;
    const FirstPlace place = {_mm256_broadcastsi128_si256(_mm_loadu_si128(
                                  reinterpret_cast<const __m128i*>(starts.LowHalves()))),
                              _mm256_broadcastsi128_si256(_mm_loadu_si128(
                                  reinterpret_cast<const __m128i*>(starts.HighHalves())))};
    *wanted = false;
    uint32_t base = line + 1;
    uint32_t passed_to = 0;  // where the bytes looked at end, once known
    for (; base + 64 <= file.valid_; base += 64) {
      const __m256i found = _mm256_or_si256(CandidatesIn32(buffer + base, place),
                                            CandidatesIn32(buffer + base + 32, place));
      if (_mm256_testz_si256(found, found)) continue;
      uint64_t end_marks = 0;
      uint64_t line_starts = LineStartsIn64(buffer, base, &end_marks);
      // A line that starts at an end mark, or after one, is the careful steps'.
      if (end_marks != 0) line_starts &= (end_marks & (0 - end_marks)) - 1;
      for (; line_starts != 0; line_starts &= line_starts - 1) {
        const uint32_t at = base + static_cast<uint32_t>(__builtin_ctzll(line_starts));
        if (MayStart(file, at, starts)) {
          *wanted = true;
          return at;
        }
      }
      if (end_marks != 0) {
        passed_to = base + static_cast<uint32_t>(__builtin_ctzll(end_marks));
        break;
      }
    }
    if (passed_to == 0) passed_to = base;
    // The last line start passed.
    for (uint32_t at = passed_to; at-- > line + 1;) {
      const uint8_t before = buffer[at - 1];
      if (before == kLineFeed || (before == kCarriageReturn && buffer[at] != kLineFeed)) return at;
    }
    return line;
  }

  static uint32_t PassWholeWindowsWhereFaster(const TextFile& file, uint32_t line,
                                              const LineStarts& starts, bool* wanted) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    *wanted = false;
    if (!avx2 || !starts.HalvesTell()) return line;
    return PassWholeWindows(file, line, starts, wanted);
  }
#endif

  // The start of the line after the one whose text stops at `stop`, where that
  // line end lies whole in the buffer with no end mark at it or after it: then
  // nothing that AtEnd tells changes by passing the line. 0 otherwise.
  __attribute__((always_inline)) static inline uint32_t NextLineStart(const TextFile& file,
                                                                      uint32_t stop) {
    const uint8_t* buffer = file.buffer_;
    const uint8_t c = buffer[stop];
    if (c == kEndMark || stop + 1 >= file.valid_) return 0;
    uint32_t next = stop + 1;
    if (c == kCarriageReturn && buffer[next] == kLineFeed) ++next;
    if (next >= file.valid_ || buffer[next] == kEndMark) return 0;
    return next;
  }

  // As reading and dropping, while AtEnd is false, each line that cannot
  // start as `starts` allows; true when a line that may is next, false when
  // AtEnd became true (it is not asked once more). Mostly a line lies whole in the
  // buffer and ends in a line end with no end mark after it: such lines are passed by looking at
  // their line ends only, sixty-four bytes at a time where the processor
  // allows it (whole windows at once where a line feed ends a line and the
  // processor has AVX2: PassWholeWindows), while nothing that AtEnd tells can
  // change (the length of a line's text makes no difference without an end
  // mark). Any other line is passed by the steps of ReadLine.
  static bool SkipLinesUnless(const EditionFiles& edition, TextFile& file,
                              const LineStarts& starts) {
    const StopBytes stop_bytes = StopsOf(edition);
    for (;;) {
      if (AtEnd(edition, file)) return false;
      if (MayStart(file, file.position_, starts)) return true;
      uint32_t line = file.position_;
#if defined(__x86_64__)
      if (stop_bytes.line_feed == kLineFeed) {
        bool wanted = false;
        line = PassWholeWindowsWhereFaster(file, line, starts, &wanted);
        if (wanted) {
          file.position_ = line;
          return true;
        }
      }
#endif
#if defined(__SSE2__)
      const uint8_t* buffer = file.buffer_;
      uint32_t base = line;
      uint64_t stops = base + 64 <= file.valid_ ? ControlsIn64(buffer + base) : 0;
      while (base + 64 <= file.valid_) {
        if (stops == 0) {
          base += 64;
          if (base + 64 <= file.valid_) stops = ControlsIn64(buffer + base);
          continue;
        }
        const uint32_t stop = base + static_cast<uint32_t>(__builtin_ctzll(stops));
        if (!IsLineStop(buffer[stop], stop_bytes)) {  // a control character of the text
          stops &= stops - 1;
          continue;
        }
        const uint32_t next = NextLineStart(file, stop);
        if (next == 0) break;
        line = next;
        if (MayStart(file, line, starts)) {
          file.position_ = line;
          return true;
        }
        // The stops before the new line are passed.
        if (line - base < 64) {
          stops &= ~uint64_t{0} << (line - base);
        } else {
          base = line;
          stops = base + 64 <= file.valid_ ? ControlsIn64(buffer + base) : 0;
        }
      }
#else
      for (;;) {
        const uint32_t next =
            NextLineStart(file, FindLineStop(file, line, file.valid_, stop_bytes));
        if (next == 0) break;
        line = next;
        if (MayStart(file, line, starts)) {
          file.position_ = line;
          return true;
        }
      }
#endif
      file.position_ = line;
      PassLine(edition, file);
    }
  }

  static bool AtEnd(const EditionFiles& edition, TextFile& file) {
    BeginOperation(edition);
    if (!Usable(edition, file, FileState::kReading)) return true;
    if (Blocked(edition) || file.end_mark_met_ || file.read_failed_) return true;
    int c = Peek(edition, file);
    if (c < 0) return true;
    // Every read leaves the position at the start of a line: the native
    // edition's end mark stands there, as it does at the file's start.
    return c == kEndMark && edition.policy.end_mark != EndMarkRule::kEndsInputAfterLineEnd;
  }

  static void Write(const EditionFiles& edition, TextFile& file, const char* text, uint32_t size) {
    BeginOperation(edition);
    if (!Usable(edition, file, FileState::kWriting) || Blocked(edition)) return;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    if (file.capacity_ == 0) {  // Windows standard output: straight to the console writer
      WriteOut(edition, file, bytes, size);
      return;
    }
    if (!edition.policy.buffer_inline) {
      // Windows: what has collected and the new bytes go out at once when the
      // buffer would fill.
      if (file.position_ + size >= file.capacity_) {
        FlushBuffer(edition, file);
        WriteOut(edition, file, bytes, size);
        return;
      }
      CopyShortRun(file.buffer_ + file.position_, bytes, size);  // mostly a few bytes of a line
      file.position_ += size;
      return;
    }
    // DOS and OS/2: the byte that fills the buffer writes it out; after a failed
    // transfer the rest of this write is lost.
    while (size > 0) {
      uint32_t room = file.capacity_ - file.position_;
      uint32_t part = size < room ? size : room;
      CopyShortRun(file.buffer_ + file.position_, bytes, part);
      file.position_ += part;
      bytes += part;
      size -= part;
      if (file.position_ == file.capacity_) {
        FlushBuffer(edition, file);
        if (Blocked(edition)) return;
      }
    }
  }

  static void WriteLineEnd(const EditionFiles& edition, TextFile& file) {
    static const char kLineEnd[2] = {static_cast<char>(kCarriageReturn),
                                     static_cast<char>(kLineFeed)};
    Write(edition, file, kLineEnd, 2);
    if (file.state_ == FileState::kWriting && file.line_flush_ && file.capacity_ > 0 &&
        !Blocked(edition)) {
      FlushBuffer(edition, file);
    }
  }

  // What waits is written out and handed to the system; a created file takes
  // its name. Nothing is handed over after a write of the file failed.
  static void Commit(const EditionFiles& edition, TextFile& file) {
    BeginOperation(edition);
    if (!Usable(edition, file, FileState::kWriting) || Blocked(edition)) return;
    if (file.capacity_ > 0) FlushBuffer(edition, file);
    if (file.write_failed_) return;
    int code = edition.platform.commit(file.handle_);
    if (code != 0) Fail(edition, code);
  }

  // What follows the end mark, where the edition reads it: a failure there
  // is a failed read of the file.
  static void FinishReading(const EditionFiles& edition, TextFile& file,
                            int (*read_on)(intptr_t handle)) {
    BeginOperation(edition);
    if (read_on == nullptr || file.state_ != FileState::kReading || file.read_failed_) return;
    const int code = read_on(file.handle_);
    if (code == 0) return;
    file.read_failed_ = true;
    KeepFirstFailure(file, code);
    Fail(edition, code);
  }

  static void Close(const EditionFiles& edition, TextFile& file) {
    BeginOperation(edition);
    if (file.state_ == FileState::kClosed) {
      Fail(edition, edition.policy.misuse.not_open);
      return;
    }
    // Closing is carried out whatever the error state: what waits is written out.
    if (file.state_ == FileState::kWriting && file.capacity_ > 0) FlushBuffer(edition, file);
    int code = 0;
    if (!edition.platform.is_kept_open(file.handle_)) code = edition.platform.close(file.handle_);
    if (!edition.policy.buffer_inline && file.buffer_ != nullptr)
      edition.platform.give_back_buffer(file.buffer_);
    file.buffer_ = nullptr;
    file.capacity_ = 0;
    // A closing that fails may have lost bytes written before it.
    if (code != 0 && file.state_ == FileState::kWriting) {
      file.write_failed_ = true;
      KeepFirstFailure(file, code);
    }
    file.state_ = FileState::kClosed;
    if (code != 0) Fail(edition, code);
  }

  static void Erase(const EditionFiles& edition, TextFile& file) {
    int code = edition.platform.erase(file.name_);
    if (code != 0) Fail(edition, code);
  }

  static bool SameFile(const EditionFiles& edition, const TextFile& open_file,
                       const TextFile& named) {
    return open_file.state_ != FileState::kClosed &&
           edition.platform.same_file(open_file.handle_, named.name_);
  }
};

void AssignName(const EditionFiles& edition, TextFile& file, const ShortText& name) {
  TextLayer::AssignName(edition, file, name);
}
void Open(const EditionFiles& edition, TextFile& file, Opening opening) {
  TextLayer::Open(edition, file, opening);
}
void OpenStandard(const EditionFiles& edition, TextFile& file, FileState mode, intptr_t handle) {
  TextLayer::OpenStandard(edition, file, mode, handle);
}
ShortText ReadLine(const EditionFiles& edition, TextFile& file) {
  return TextLayer::ReadLine(edition, file);
}
void ReadWholeLine(const EditionFiles& edition, TextFile& file, LinePieces take, void* context) {
  TextLayer::ReadWholeLine(edition, file, take, context);
}
uint32_t ReadBufferedLines(const EditionFiles& edition, TextFile& file, BufferedLine take,
                           void* context) {
  return TextLayer::ReadBufferedLines(edition, file, take, context);
}
bool SkipLinesUnless(const EditionFiles& edition, TextFile& file, const LineStarts& starts) {
  return TextLayer::SkipLinesUnless(edition, file, starts);
}
bool AtEnd(const EditionFiles& edition, TextFile& file) { return TextLayer::AtEnd(edition, file); }
void Write(const EditionFiles& edition, TextFile& file, const char* bytes, uint32_t size) {
  TextLayer::Write(edition, file, bytes, size);
}
void WriteLineEnd(const EditionFiles& edition, TextFile& file) {
  TextLayer::WriteLineEnd(edition, file);
}
void Commit(const EditionFiles& edition, TextFile& file) { TextLayer::Commit(edition, file); }
void OpenOwnWay(const EditionFiles& edition, TextFile& file, const OwnOpening& opening) {
  TextLayer::Open(edition, file, Opening::kReading, &opening);
}
void FinishReading(const EditionFiles& edition, TextFile& file, int (*read_on)(intptr_t handle)) {
  TextLayer::FinishReading(edition, file, read_on);
}
void Close(const EditionFiles& edition, TextFile& file) { TextLayer::Close(edition, file); }
void Erase(const EditionFiles& edition, TextFile& file) { TextLayer::Erase(edition, file); }
bool SameFile(const EditionFiles& edition, const TextFile& open_file, const TextFile& named) {
  return TextLayer::SameFile(edition, open_file, named);
}

int TakeResult() {
  int code = io_result;
  io_result = 0;
  return code;
}

int PeekResult() { return io_result; }
void ClearResult() { io_result = 0; }
void SetIOCheck(bool on) { io_check = on; }
bool IOCheckOn() { return io_check; }

}  // namespace text_layer
