// The text layer's reading, checked against a plain byte-at-a-time
// statement of its rules on many random files: the same lines, the same end,
// the same number of platform reads and the same failure, however the
// platform hands the bytes over. The layer scans its buffer many bytes at a
// time; this is what keeps that scanning honest. Built once for every edition,
// over its real adapters and the in-memory host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/testing/memory_host.h"
#include "runtime/common/text_layer.h"
#include "runtime/runtime.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kEndMark = 0x1A;
constexpr int kReadFault = 1;  // the model tells only that a read failed

// One file, handed over in pieces of at most `piece` bytes (0: as many as
// asked for); reads fail once `fail_at` bytes have been delivered.
struct Source {
  std::string bytes;
  size_t piece = 0;
  size_t fail_at = memory::kUnlimited;
  size_t position = 0;
  int reads = 0;

  int Read(uint8_t* buffer, uint32_t size, uint32_t* got) {
    ++reads;
    *got = 0;
    if (position >= fail_at) return kReadFault;
    size_t n = std::min<size_t>(size, bytes.size() - position);
    if (piece != 0) n = std::min(n, piece);
    if (fail_at != memory::kUnlimited) n = std::min(n, fail_at - position);
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    *got = static_cast<uint32_t>(n);
    return 0;
  }
};

// The reading rules, one byte at a time.
struct Model {
  Source in;
  uint32_t capacity;
  bool lf_ends_line;
  bool mark_ends_input;
  bool mark_is_text;  // inside a line (the native edition)
  bool sticky;
  std::string buffer;
  size_t position = 0;
  size_t valid = 0;
  bool end_mark_met = false;
  bool read_failed = false;
  int error = 0;

  Model(const Source& s, const TextPolicy& policy)
      : in(s),
        capacity(policy.buffer_size),
        lf_ends_line(policy.line_ends == LineEnds::kCarriageReturnOrLineFeed),
        mark_ends_input(policy.end_mark == EndMarkRule::kEndsInput),
        mark_is_text(policy.end_mark == EndMarkRule::kEndsInputAtLineStart),
        sticky(policy.error_rule == ErrorRule::kKeptUntilTaken),
        buffer(policy.buffer_size, '\0') {}

  bool Fill() {
    position = valid = 0;
    uint32_t got = 0;
    int code = in.Read(reinterpret_cast<uint8_t*>(&buffer[0]), capacity, &got);
    if (code != 0) {
      read_failed = true;
      error = code;
      return false;
    }
    valid = got;
    return got > 0;
  }
  int Peek() {
    if (position == valid && !Fill()) return -1;
    return static_cast<uint8_t>(buffer[position]);
  }
  bool AtEnd() {
    if (!sticky) error = 0;
    if ((sticky && error != 0) || end_mark_met || read_failed) return true;
    int c = Peek();
    return c < 0 || (c == kEndMark && (mark_ends_input || mark_is_text));
  }
  std::string ReadLine() {
    if (!sticky) error = 0;
    std::string text;
    if (sticky && error != 0) return text;
    while (text.size() < 255) {
      if (position == valid && !Fill()) break;
      uint8_t c = static_cast<uint8_t>(buffer[position]);
      if (c == kCr || (lf_ends_line && c == kLf)) break;
      if (c == kEndMark && !mark_is_text) {
        if (mark_ends_input) break;
        ++position;
        if (text.empty()) text += static_cast<char>(kEndMark);
        break;
      }
      text += static_cast<char>(c);
      ++position;
    }
    for (;;) {
      int c = Peek();
      if (c < 0) break;
      if (c == kEndMark && !mark_is_text) {
        end_mark_met = !mark_ends_input;
        break;
      }
      ++position;
      if (c == kCr) {
        if (Peek() == kLf) ++position;
        break;
      }
      if (lf_ends_line && c == kLf) break;
    }
    if (!mark_ends_input && !end_mark_met && Peek() == kEndMark) end_mark_met = true;
    return text;
  }
};

struct ModelReading {
  std::vector<std::string> lines;
  int reads;
  int error;
  bool operator==(const ModelReading& o) const {
    return lines == o.lines && reads == o.reads && error == o.error;
  }
};

ModelReading ReadWithModel(const Source& s, const TextPolicy& policy) {
  Model model(s, policy);
  ModelReading out;
  while (out.lines.size() < 10000 && !model.AtEnd()) out.lines.push_back(model.ReadLine());
  out.reads = model.in.reads;
  out.error = model.error != 0;
  return out;
}

// The lines that begin with one of these, for the reading that skips the others:
// bytes that a vector shuffle's two tables tell apart, and bytes of more kinds
// than those tables can tell (each high half with low halves of its own).
constexpr LineStarts kSomeStarts("abcxyz,\xff");
constexpr LineStarts kManyKindsOfStarts("a,\x81\x92\xa3\xb4\xc5\xd6\xe7\xf8z");
static_assert(kSomeStarts.HalvesTell() && !kManyKindsOfStarts.HalvesTell());
// The lines that may begin with one of these words, in either case.
constexpr LineStarts kSomeWords = LineStarts::OfWords("abc XYZ ,\xff,");

// How the layer is asked for the lines.
enum class Asking {
  kLines,          // ReadLine
  kWholeLines,     // ReadWholeLine
  kBufferedLines,  // ReadBufferedLines, ReadWholeLine where it hands none
};

void AppendPieces(void* context, const char* bytes, uint32_t size) {
  static_cast<std::string*>(context)->append(bytes, size);
}

bool TakeBufferedLine(void* context, const char* bytes, uint32_t size) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(bytes, size);
  return true;
}

// Read line by line as `asking` says; or with the lines that cannot start as
// `skipping` allows passed over by SkipLinesUnless.
ModelReading ReadWithLayer(const Source& s, const LineStarts* skipping,
                           Asking asking = Asking::kLines) {
  memory::World world;
  world.files["nodelist"].bytes = s.bytes;
  world.read_piece = static_cast<uint32_t>(s.piece);
  world.read_fails_at = s.fail_at;
  memory::Use(world);
  text_layer::ClearResult();
  TextFile file;
  AssignName(file, "nodelist");
  OpenForReading(file);
  ModelReading out;
  while (out.lines.size() < 10000 && !AtEnd(file)) {
    if (skipping != nullptr && !SkipLinesUnless(file, *skipping)) break;
    if (asking == Asking::kLines) {
      out.lines.push_back(std::string(ReadLine(file).View()));
      continue;
    }
    if (asking == Asking::kBufferedLines && ReadBufferedLines(file, TakeBufferedLine, &out.lines))
      continue;
    std::string line;
    ReadWholeLine(file, AppendPieces, &line);
    out.lines.push_back(std::move(line));
  }
  out.reads = static_cast<int>(world.counts[static_cast<int>(memory::Operation::kRead)]);
  out.error = TakeIOResult() != 0;
  CloseFile(file);
  text_layer::ClearResult();
  return out;
}

// Mostly text, with line ends, end marks, commas, zero bytes and high bytes
// strewn in; lines now and then longer than 255 characters.
std::string RandomFile(std::mt19937& random) {
  static const uint8_t kSpecial[] = {kCr,  kLf,  kEndMark, ',',  0x00, 0x80,
                                     0x8D, 0x9A, 0xFF,     0x0B, 0x1B, 0x2D};
  // Beginnings a word allows wholly, in part or not at all.
  static const char* const kBeginnings[] = {"abc", "ABc", "ab",     "abd",  "xyz",
                                            "xY",  "xz",  ",\xff,", ",\xff"};
  std::string bytes;
  size_t lines = random() % 12;
  for (size_t i = 0; i < lines; ++i) {
    if (random() % 3 == 0) bytes += kBeginnings[random() % std::size(kBeginnings)];
    size_t length = random() % 8 == 0 ? 200 + random() % 200 : random() % 120;
    for (size_t j = 0; j < length; ++j) {
      uint32_t pick = random() % 100;
      bytes += pick < 6 ? static_cast<char>(kSpecial[random() % sizeof kSpecial])
                        : static_cast<char>('a' + pick % 26);
    }
    switch (random() % 5) {
      case 0: bytes += "\r"; break;
      case 1: bytes += "\n"; break;
      case 2: bytes += "\n\r"; break;
      default: bytes += "\r\n"; break;
    }
  }
  if (random() % 3 == 0) bytes += static_cast<char>(kEndMark);
  if (random() % 4 == 0) bytes += "tail\r\n";
  return bytes;
}

TEST(TextReadingModel, RandomFilesReadAsTheRulesSay) {
  memory::World start;
  memory::Use(start);
  char program[] = "grenlix";
  char* argv[] = {program, nullptr};
  StartUp(1, argv);
  text_layer::SetIOCheck(false);
  const TextPolicy& policy = ThisEditionFiles().policy;
  const size_t pieces[] = {0, 1, 2, 7, 15, 16, 17, 100, 127, 4096};
  std::mt19937 random(6);
  for (int round = 0; round < 3000; ++round) {
    Source s;
    s.bytes = RandomFile(random);
    s.piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
    if (random() % 6 == 0) s.fail_at = random() % (s.bytes.size() + 1);
    const ModelReading all = ReadWithModel(s, policy);
    ASSERT_TRUE(ReadWithLayer(s, nullptr) == all) << "round " << round << ", piece " << s.piece;
    // The lines the buffer holds are those ReadWholeLine reads, with the
    // same platform reads.
    const ModelReading whole = ReadWithLayer(s, nullptr, Asking::kWholeLines);
    ASSERT_TRUE(ReadWithLayer(s, nullptr, Asking::kBufferedLines) == whole)
        << "round " << round << ", piece " << s.piece << ", fail at " << s.fail_at;
    // Skipping a line is reading it and dropping it: the lines that begin
    // with none of the bytes go, all else stays the same.
    for (const LineStarts* starts : {&kSomeStarts, &kManyKindsOfStarts}) {
      ModelReading expected = all;
      expected.lines.clear();
      for (const std::string& line : all.lines) {
        if (!line.empty() && starts->Has(static_cast<uint8_t>(line[0])))
          expected.lines.push_back(line);
      }
      const ModelReading got = ReadWithLayer(s, starts);
      ASSERT_TRUE(got == expected)
          << "round " << round << " skipping, piece " << s.piece << ", fail at " << s.fail_at
          << ", " << s.bytes.size() << " bytes; lines " << got.lines.size() << " vs "
          << expected.lines.size() << ", reads " << got.reads << " vs " << expected.reads
          << ", failed " << got.error << " vs " << expected.error;
    }
    // By words, a line whose first three bytes a word allows is kept, and one
    // whose first byte none allows goes; one between may be kept where its
    // second and third bytes are not yet read.
    const ModelReading got = ReadWithLayer(s, &kSomeWords);
    EXPECT_EQ(got.reads, all.reads) << "round " << round;
    EXPECT_EQ(got.error, all.error) << "round " << round;
    size_t kept = 0;
    for (const std::string& line : all.lines) {
      const auto allows = [&](size_t place) {
        return kSomeWords.Allows(static_cast<int>(place), static_cast<uint8_t>(line[place]));
      };
      const bool may = !line.empty() && allows(0);
      const bool must = line.size() >= 3 && allows(0) && allows(1) && allows(2);
      if (kept < got.lines.size() && got.lines[kept] == line && may) {
        ++kept;
      } else {
        ASSERT_FALSE(must) << "round " << round << ", piece " << s.piece << ": line \"" << line
                           << "\" passed over";
      }
    }
    ASSERT_EQ(kept, got.lines.size())
        << "round " << round << ", piece " << s.piece << ": a line kept that no word allows";
  }
}

}  // namespace
