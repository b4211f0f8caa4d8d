#include "runtime/text_engine.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textio {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEndMark = 0x1A;

// The one process-wide error state, and the Windows I/O check flag.
int io_result = 0;
bool io_check = false;

bool Sticky(const TextTarget& target) { return target.policy.error_rule == ErrorRule::kKeptUntilTaken; }

// Windows starts every operation but erasing by clearing the state.
void BeginOperation(const TextTarget& target) {
  if (!Sticky(target)) io_result = 0;
}

// DOS and OS/2 skip reads and writes while an earlier failure waits to be taken.
bool Blocked(const TextTarget& target) { return Sticky(target) && io_result != 0; }

void Fail(const TextTarget& target, int code, CheckedFailure kind = CheckedFailure::kInOut) {
  if (io_check && target.platform.raise_checked != nullptr) target.platform.raise_checked(code, kind);
  io_result = code;
}

void ResetTransfer(TextFile& file) {
  file.position = 0;
  file.valid = 0;
  file.end_mark_met = false;
  file.read_failed = false;
  file.write_failed = false;
}

// One platform read refills the buffer. False at the physical end, or when the
// read fails (which counts as the physical end, its code stored).
bool Fill(const TextTarget& target, TextFile& file) {
  file.position = 0;
  file.valid = 0;
  if (file.capacity == 0) return false;
  uint32_t got = 0;
  int code = target.platform.read(file.handle, file.buffer, file.capacity, &got);
  if (code != 0) {
    file.read_failed = true;
    Fail(target, code);
    return false;
  }
  file.valid = got;
  return got > 0;
}

inline bool IsLineStop(uint8_t c, bool lf_too) {
  return c == kCarriageReturn || c == kEndMark || (lf_too && c == kLineFeed);
}

#if defined(__SSE2__)
// One bit for each of the sixteen bytes at `bytes` that stops a line's text.
// All three stop bytes are control characters up to 1A hex: one comparison
// tells whether any such byte is there, which in a nodelist is mostly not so.
__attribute__((always_inline)) inline unsigned LineStops(const uint8_t* bytes, bool lf_too) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(kEndMark))), v);
  if (_mm_movemask_epi8(low) == 0) return 0;
  const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kCarriageReturn)));
  const __m128i mark = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kEndMark)));
  const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(lf_too ? kLineFeed : kCarriageReturn)));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(cr, mark), lf)));
}
#endif

// Where, between `from` and `to` in the file's buffer, the first byte lies that
// stops a line's text (a carriage return, the end mark, with `lf_too` a line
// feed); `to` when none does. Sixteen bytes are looked at at once where the
// processor allows it; a last piece shorter than that is looked at through the
// sixteen bytes that end with it (or begin with it), all inside the buffer,
// the bits of bytes outside the piece dropped.
__attribute__((always_inline)) inline uint32_t FindLineStop(const TextFile& file, uint32_t from, uint32_t to, bool lf_too) {
  const uint8_t* buffer = file.buffer;
  uint32_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= to; i += 16) {
    unsigned stops = LineStops(buffer + i, lf_too);
    if (stops != 0) return i + static_cast<uint32_t>(__builtin_ctz(stops));
  }
  if (i == to) return to;
  const uint32_t rest = to - i;
  unsigned stops;
  if (to >= 16) {
    stops = LineStops(buffer + to - 16, lf_too) >> (16 - rest);
  } else if (i + 16 <= file.capacity) {
    stops = LineStops(buffer + i, lf_too) & ((1u << rest) - 1);
  } else {
    for (; i < to; ++i) {
      if (IsLineStop(buffer[i], lf_too)) return i;
    }
    return to;
  }
  return stops != 0 ? i + static_cast<uint32_t>(__builtin_ctz(stops)) : to;
#else
  for (; i < to; ++i) {
    if (IsLineStop(buffer[i], lf_too)) return i;
  }
  return to;
#endif
}

#if defined(__SSE2__)
// Stores the sixteen bytes at `position` after the text, and tells which of
// them stop a line's text.
__attribute__((always_inline)) inline unsigned StorePiece(const TextFile& file, uint32_t position, ShortText& text,
                                                          bool lf_too) {
  const uint8_t* bytes = file.buffer + position;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text.Room()), _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  return LineStops(bytes, lf_too);
}

// Copies the text from the buffer sixteen bytes at a time while a piece fits
// the text, each piece stored whole before its stops are looked at (the bytes
// after a stop are not kept). The last buffered bytes, fewer than sixteen, are
// one piece too where the buffer has slack after them (the inline buffer's):
// the bytes there are not the file's and are not kept. True when a byte that
// stops the text was reached: the file's position is then at it.
__attribute__((always_inline)) inline bool CopyWholePieces(TextFile& file, ShortText& text, bool lf_too) {
  uint32_t position = file.position;
  unsigned stops = 0;
  while (position + 16 <= file.valid && text.Length() + 16 <= kShortTextCapacity) {
    stops = StorePiece(file, position, text, lf_too);
    if (stops != 0) break;
    text.Keep(16);
    position += 16;
  }
  const uint32_t rest = file.valid - position;
  if (stops == 0 && rest > 0 && rest < 16 && file.buffer == file.inline_buffer &&
      text.Length() + 16 <= kShortTextCapacity) {
    stops = StorePiece(file, position, text, lf_too) & ((1u << rest) - 1);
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
  file.position = position;
  return stops != 0;
}
#else
inline bool CopyWholePieces(TextFile&, ShortText&, bool) { return false; }
#endif

// The next byte without taking it, or -1 at the physical end.
int Peek(const TextTarget& target, TextFile& file) {
  if (file.position == file.valid && !Fill(target, file)) return -1;
  return file.buffer[file.position];
}

void WriteOut(const TextTarget& target, TextFile& file, const uint8_t* bytes, uint32_t size) {
  if (size == 0) return;
  uint32_t written = 0;
  int code = target.platform.write(file.handle, bytes, size, &written);
  if (code == 0 && written < size && !file.line_flush) code = target.policy.partial_write_code;
  if (code != 0) {
    file.write_failed = true;
    Fail(target, code);
  }
}

void FlushBuffer(const TextTarget& target, TextFile& file) {
  uint32_t size = file.position;
  file.position = 0;
  WriteOut(target, file, file.buffer, size);
}

bool Usable(const TextTarget& target, TextFile& file, FileState wanted) {
  if (file.state == wanted) return true;
  const MisuseCodes& misuse = target.policy.misuse;
  Fail(target, wanted == FileState::kReading ? misuse.not_reading : misuse.not_writing);
  return false;
}

void Bind(const TextTarget& target, TextFile& file, FileState mode, intptr_t handle, bool standard) {
  file.handle = handle;
  file.state = mode;
  ResetTransfer(file);
  if (target.policy.buffer_inline) {
    file.buffer = file.inline_buffer;
    file.capacity = target.policy.buffer_size;
  } else if (standard) {
    file.buffer = nullptr;
    file.capacity = 0;
  } else {
    file.buffer = target.platform.take_buffer(target.policy.buffer_size);
    file.capacity = target.policy.buffer_size;
  }
  file.line_flush = mode == FileState::kWriting && target.platform.needs_line_flush != nullptr &&
                    target.platform.needs_line_flush(handle);
}

}  // namespace

void AssignName(const TextTarget& target, TextFile& file, const ShortText& name) {
  BeginOperation(target);
  int length = name.Length() < target.policy.name_limit ? name.Length() : target.policy.name_limit;
  std::memcpy(file.name, name.Data(), static_cast<size_t>(length));
  file.name[length] = '\0';  // a zero byte inside the name ends it as well
  file.named = true;
  file.state = FileState::kClosed;
  file.position = 0;
  file.valid = 0;
}

void Open(const TextTarget& target, TextFile& file, FileState mode) {
  BeginOperation(target);
  if (file.state != FileState::kClosed) Close(target, file);
  if (!file.named) {
    Fail(target, target.policy.misuse.never_named, CheckedFailure::kInvalidFileName);
    return;
  }
  if (file.name[0] == '\0' && target.policy.empty_name_is_standard) {
    Bind(target, file, mode, mode == FileState::kReading ? 0 : 1, true);
    return;
  }
  intptr_t handle = 0;
  int code = mode == FileState::kReading ? target.platform.open_existing(file.name, &handle)
                                         : target.platform.create(file.name, &handle);
  if (code != 0) {
    file.state = FileState::kClosed;
    Fail(target, code, CheckedFailure::kFileNotFound);
    return;
  }
  Bind(target, file, mode, handle, false);
}

void OpenStandard(const TextTarget& target, TextFile& file, FileState mode, intptr_t handle) {
  file.named = true;
  file.name[0] = '\0';
  Bind(target, file, mode, handle, true);
}

ShortText ReadLine(const TextTarget& target, TextFile& file) {
  BeginOperation(target);
  ShortText text;
  if (!Usable(target, file, FileState::kReading) || Blocked(target)) return text;
  const bool lf_ends_line = target.policy.line_ends == LineEnds::kCarriageReturnOrLineFeed;
  const bool mark_ends_input = target.policy.end_mark == EndMarkRule::kEndsInput;

  // Text: up to the line end, the end mark, the physical end or 255 characters.
  // The buffered bytes are taken a run at a time, up to the first byte that stops.
  while (text.Length() < kShortTextCapacity) {
    if (file.position == file.valid && !Fill(target, file)) break;
    if (!CopyWholePieces(file, text, lf_ends_line)) {
      // What is left of the text's room, or of a buffer without slack, is under sixteen bytes.
      if (file.position == file.valid || text.Length() == kShortTextCapacity) continue;
      const uint8_t* next = file.buffer + file.position;
      uint32_t room = file.valid - file.position;
      uint32_t wanted = static_cast<uint32_t>(kShortTextCapacity - text.Length());
      if (room > wanted) room = wanted;
      uint32_t run = FindLineStop(file, file.position, file.position + room, lf_ends_line) - file.position;
      text.Append(reinterpret_cast<const char*>(next), static_cast<int>(run));
      file.position += run;
      if (run == room) continue;
    }
    // A line end stays for the skip. Windows: Ctrl-Z inside a line ends only
    // that line's text; alone it is the text.
    if (file.buffer[file.position] == kEndMark && !mark_ends_input) {
      ++file.position;
      if (text.Empty()) text.Append(static_cast<char>(kEndMark));
    }
    break;
  }

  // Skip: past the line end; the end mark and the physical end stop it in place.
  for (;;) {
    if (file.position == file.valid && !Fill(target, file)) break;
    // Mostly the text stopped right at the line end.
    if (!IsLineStop(file.buffer[file.position], lf_ends_line)) {
      file.position = FindLineStop(file, file.position, file.valid, lf_ends_line);
      if (file.position == file.valid) continue;
    }
    uint8_t c = file.buffer[file.position];
    if (c == kEndMark) {
      file.end_mark_met = !mark_ends_input;
      break;
    }
    ++file.position;
    if (c == kCarriageReturn && Peek(target, file) == kLineFeed) ++file.position;
    break;
  }
  // Windows: an end mark directly after the line end ends the file's text.
  if (!mark_ends_input && !file.end_mark_met && Peek(target, file) == kEndMark) file.end_mark_met = true;
  return text;
}

bool AtEnd(const TextTarget& target, TextFile& file) {
  BeginOperation(target);
  if (!Usable(target, file, FileState::kReading)) return true;
  if (Blocked(target) || file.end_mark_met || file.read_failed) return true;
  int c = Peek(target, file);
  if (c < 0) return true;
  return c == kEndMark && target.policy.end_mark == EndMarkRule::kEndsInput;
}

void Write(const TextTarget& target, TextFile& file, const char* text, uint32_t size) {
  BeginOperation(target);
  if (!Usable(target, file, FileState::kWriting) || Blocked(target)) return;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  if (file.capacity == 0) {  // Windows standard output: straight to the console writer
    WriteOut(target, file, bytes, size);
    return;
  }
  if (!target.policy.buffer_inline) {
    // Windows: what has collected and the new bytes go out at once when the
    // buffer would fill.
    if (file.position + size >= file.capacity) {
      FlushBuffer(target, file);
      WriteOut(target, file, bytes, size);
      return;
    }
    std::memcpy(file.buffer + file.position, bytes, size);
    file.position += size;
    return;
  }
  // DOS and OS/2: the byte that fills the buffer writes it out; after a failed
  // transfer the rest of this write is lost.
  while (size > 0) {
    uint32_t room = file.capacity - file.position;
    uint32_t part = size < room ? size : room;
    std::memcpy(file.buffer + file.position, bytes, part);
    file.position += part;
    bytes += part;
    size -= part;
    if (file.position == file.capacity) {
      FlushBuffer(target, file);
      if (Blocked(target)) return;
    }
  }
}

void WriteLineEnd(const TextTarget& target, TextFile& file) {
  static const char kLineEnd[2] = {static_cast<char>(kCarriageReturn), static_cast<char>(kLineFeed)};
  Write(target, file, kLineEnd, 2);
  if (file.state == FileState::kWriting && file.line_flush && file.capacity > 0 && !Blocked(target)) {
    FlushBuffer(target, file);
  }
}

void Close(const TextTarget& target, TextFile& file) {
  BeginOperation(target);
  if (file.state == FileState::kClosed) {
    Fail(target, target.policy.misuse.not_open);
    return;
  }
  // Closing is carried out whatever the error state: what waits is written out.
  if (file.state == FileState::kWriting && file.capacity > 0) FlushBuffer(target, file);
  int code = 0;
  if (!target.platform.is_kept_open(file.handle)) code = target.platform.close(file.handle);
  if (!target.policy.buffer_inline && file.buffer != nullptr) target.platform.give_back_buffer(file.buffer);
  file.buffer = nullptr;
  file.capacity = 0;
  // A closing that fails may have lost bytes written before it.
  if (code != 0 && file.state == FileState::kWriting) file.write_failed = true;
  file.state = FileState::kClosed;
  if (code != 0) Fail(target, code);
}

void Erase(const TextTarget& target, TextFile& file) {
  int code = target.platform.erase(file.name);
  if (code != 0) Fail(target, code);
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

}  // namespace textio
