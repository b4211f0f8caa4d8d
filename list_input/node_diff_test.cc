// Applying a NODEDIFF to the list it changes, streamed: the published diff
// of 1997-01-03 on the list of 1996-12-27, and the ways a diff can fail.
#include "list_input/node_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "list_input/list_crc.h"
#include "list_input/testing_files.h"

namespace list_input {
namespace {

using testing_files::RealList;

// A list's bytes from memory, in pieces of at most `piece` bytes.
class TextSource : public ListSource {
 public:
  TextSource(std::string bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  ListStatus Read(void* buffer, size_t size, size_t* got) override {
    *got = std::min({size, piece_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, *got);
    at_ += *got;
    return ListStatus();
  }

 private:
  std::string bytes_;
  size_t piece_;
  size_t at_ = 0;
};

struct Applied {
  std::string bytes;
  ListStatus failure;
};

Applied Apply(const std::string& old_list, const std::string& diff, size_t piece = 1 << 16,
              size_t asked = 4096) {
  TextSource old_source(old_list, piece);
  TextSource diff_source(diff, piece);
  DiffApplier applier(&old_source, &diff_source);
  Applied applied;
  std::string buffer(asked, '\0');
  for (;;) {
    size_t got = 0;
    applied.failure = applier.Read(buffer.data(), buffer.size(), &got);
    if (!applied.failure.ok() || got == 0) return applied;
    EXPECT_LE(got, asked);
    applied.bytes.append(buffer.data(), got);
  }
}

std::string Lf(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

TEST(NodeDiffTest, ThePublishedDiffMakesTheNextWeeksList) {
  const std::string old_list = RealList("nodelist.362");
  const std::string diff = RealList("nodediff.003");
  std::string wanted = RealList("nodelist.003");  // kept with LF line ends and a Ctrl-Z
  wanted.erase(wanted.find('\x1a'));
  std::string crlf;
  for (char c : wanted) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Small pieces both ways cut lines and CR LF pairs everywhere.
  for (size_t piece : {size_t{1} << 16, size_t{7}}) {
    for (size_t asked : {size_t{1} << 17, size_t{5}}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + ", asked " + std::to_string(asked));
      Applied applied = Apply(old_list, diff, piece, asked);
      ASSERT_TRUE(applied.failure.ok()) << applied.failure.reason;
      EXPECT_TRUE(applied.bytes == crlf)
          << "sizes " << applied.bytes.size() << " and " << crlf.size();
      ListCrc check;
      check.Feed(reinterpret_cast<const uint8_t*>(applied.bytes.data()), applied.bytes.size());
      ListCrcResult result = check.Finish();
      EXPECT_EQ(result.verdict, CrcVerdict::kMatches);
      EXPECT_EQ(result.stated_crc, 2616);
      EXPECT_EQ(result.day, 3);
    }
  }
}

TEST(NodeDiffTest, LineEndsOfEitherKind) {
  const std::string old_list = ";A old\r\nZone,1,One\r\nHost,2,Two\r\nHost,3,Three\r\n";
  const std::string diff =
      ";A old\r\nD1\r\nA1\r\n;A new\r\nC1\r\nD1\r\nA1\r\nHost,4,Four\r\nC1\r\n";
  const std::string made = ";A new\r\nZone,1,One\r\nHost,4,Four\r\nHost,3,Three\r\n";
  struct Case {
    const char* what;
    std::string old_list, diff, made;
  };
  const Case cases[] = {
      {"CR LF both", old_list, diff, made},
      {"an LF diff", old_list, Lf(diff), ";A new\nZone,1,One\r\nHost,4,Four\nHost,3,Three\r\n"},
      {"an LF list", Lf(old_list), diff, ";A new\r\nZone,1,One\nHost,4,Four\r\nHost,3,Three\n"},
      {"a last line without its line end gets one", ";A old\r\nZone,1,One",
       ";A old\r\nC2\r\nA1\r\nHost,5,Five", ";A old\r\nZone,1,One\r\nHost,5,Five\r\n"},
      {"a Ctrl-Z ends list and diff", old_list + "\x1a" + "Host,9,Junk\r\n",
       diff + "\x1a" + "A1\r\n", made},
      {"a diff that keeps only its first line makes an empty list", old_list, ";A old\r\n", ""},
      {"counts of zero, blank lines", old_list, ";A old\r\nA0\r\n\r\nC4\r\nD0\r\n", old_list},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Applied applied = Apply(c.old_list, c.diff, 3, 4);
    ASSERT_TRUE(applied.failure.ok()) << applied.failure.reason;
    EXPECT_EQ(applied.bytes, c.made);
  }
}

TEST(NodeDiffTest, ADiffThatDoesNotFitOrIsNoneIsRefused) {
  const std::string old_list = ";A old\r\nZone,1,One\r\nHost,2,Two\r\n";
  struct Case {
    const char* what;
    std::string diff;
    ListFault fault;
    const char* reason;
  };
  const Case cases[] = {
      {"copies past the end", ";A old\r\nC4\r\n", ListFault::kDiffMismatch,
       "it copies lines past the list's end (line 4)"},
      {"leaves out past the end", ";A old\r\nC1\r\nD3\r\n", ListFault::kDiffMismatch,
       "it leaves out lines past the list's end (line 4)"},
      {"another list's first line", ";A older\r\nC3\r\n", ListFault::kDiffMismatch,
       "its first line is not the list's first line"},
      {"empty", "", ListFault::kDamagedDiff, "the diff is empty"},
      {"a line that is no command", ";A old\r\nC1\r\nX2\r\n", ListFault::kDamagedDiff,
       "line 3 is no command: \"X2\""},
      {"a count too long", ";A old\r\nC1234567890\r\n", ListFault::kDamagedDiff,
       "line 2 is no command: \"C1234567890\""},
      {"ends among its added lines", ";A old\r\nA3\r\nHost,7,Seven\r\n", ListFault::kDamagedDiff,
       "the diff ends among the lines it adds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Applied applied = Apply(old_list, c.diff);
    EXPECT_EQ(applied.failure.fault, c.fault);
    EXPECT_EQ(applied.failure.reason, c.reason);
  }
}

TEST(NodeDiffTest, TheListADiffMakesIsHeldToItsLimit) {
  // Lines of 1 KB that make exactly the limit, and then one byte more.
  const std::string line = std::string(1022, 'x') + "\r\n";
  const size_t lines = kLargestMadeList / line.size();
  ASSERT_EQ(lines * line.size(), kLargestMadeList);
  for (const size_t more : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(more == 0 ? "the limit" : "a byte past it");
    std::string diff = ";A old\r\nD1\r\nA" + std::to_string(lines) + "\r\n";
    diff.reserve(diff.size() + kLargestMadeList + more);
    for (size_t i = 0; i < lines; ++i) diff += line;
    diff.insert(diff.size() - 2, more, 'y');
    TextSource old_source(";A old\r\n", 1 << 16);
    TextSource diff_source(std::move(diff), 1 << 16);
    DiffApplier applier(&old_source, &diff_source);
    std::string buffer(1 << 16, '\0');
    uint64_t made = 0;
    ListStatus failure;
    size_t got = 0;
    do {
      failure = applier.Read(buffer.data(), buffer.size(), &got);
      made += got;
    } while (failure.ok() && got > 0);
    if (more == 0) {
      EXPECT_TRUE(failure.ok()) << failure.reason;
      EXPECT_EQ(made, kLargestMadeList);
    } else {
      EXPECT_EQ(failure.fault, ListFault::kDamagedDiff);
      EXPECT_EQ(failure.reason,
                "cannot be applied: the list it makes grows past 64 MB, more than any nodelist "
                "holds");
      EXPECT_LE(made, kLargestMadeList);
    }
  }
}

TEST(NodeDiffTest, ADiffIsToldByItsFirstTwoLines) {
  EXPECT_TRUE(LooksLikeDiff(";A FidoNet Nodelist for Friday, December 27, 1996", "D20"));
  EXPECT_TRUE(LooksLikeDiff(";A list", "A1  "));
  EXPECT_FALSE(LooksLikeDiff(";A list", ";A"));
  EXPECT_FALSE(LooksLikeDiff(";A list", "Zone,1,A,B,x"));
  EXPECT_FALSE(LooksLikeDiff("Zone,1,A,B,x", "C2"));
  EXPECT_FALSE(LooksLikeDiff(";A list", "C"));
  EXPECT_EQ(NewFirstLineOfDiff({";A old", "D20", "A20", ";A new", "C1"}), ";A new");
  EXPECT_EQ(NewFirstLineOfDiff({";A old", "C1", "A1", ";A new"}), "");
  EXPECT_EQ(NewFirstLineOfDiff({";A old", "D1", "A1"}), "");
}

}  // namespace
}  // namespace list_input
