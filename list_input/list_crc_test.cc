// The list's own CRC check, against the real lists' headers and against the
// rule worked out the slow way on text made to hit every kind of line end.
#include "list_input/list_crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "list_input/testing_files.h"

namespace list_input {
namespace {

using testing_files::RealList;

// Bit by bit, as the polynomial is defined.
uint16_t DefinitionCrc(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char byte : bytes) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// The bytes the CRC covers, by the plainest reading of the rule: after the
// first line and its line end, up to the first Ctrl-Z that starts a line
// (one inside a line is text), every line end as CR LF.
std::string CoveredBytes(const std::string& list) {
  size_t mark = 0;
  while (mark < list.size() &&
         !(list[mark] == '\x1A' && (mark == 0 || list[mark - 1] == '\r' || list[mark - 1] == '\n')))
    ++mark;
  std::string text = list.substr(0, mark);
  size_t first_end = text.find_first_of("\r\n");
  if (first_end == std::string::npos) return "";
  size_t i = first_end + 1;
  if (text[first_end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  std::string covered;
  for (; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      covered += "\r\n";
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      covered += text[i];
    }
  }
  return covered;
}

ListCrcResult Check(const std::string& list, size_t piece) {
  ListCrc check;
  const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
  for (size_t at = 0; at < list.size(); at += piece)
    check.Feed(bytes + at, std::min(piece, list.size() - at));
  return check.Finish();
}

// Every line end of the list rewritten to `line_end`.
std::string WithLineEnds(const std::string& list, const std::string& line_end) {
  std::string rewritten;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '\r' && i + 1 < list.size() && list[i + 1] == '\n') {
      rewritten += line_end;
      ++i;
    } else {
      rewritten += list[i];
    }
  }
  return rewritten;
}

TEST(Crc16Test, AgreesWithTheDefinitionAtAnyLengthOffsetAndStartingValue) {
  EXPECT_EQ(Crc16(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
  std::mt19937 random(7);
  std::string bytes(70000, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // Lengths across the table's 16-byte steps and the folding's 64-byte (or,
  // 256 bits at a time, 128-byte) lanes.
  for (size_t length :
       {0, 1, 15, 16, 17, 63, 64, 65, 255, 256, 257, 300, 383, 384, 399, 1000, 4097, 69000})
    for (size_t offset : {0, 1, 7, 15}) {
      std::string piece = bytes.substr(offset, length);
      EXPECT_EQ(Crc16(0, data + offset, length), DefinitionCrc(piece))
          << length << " at " << offset;
      // Continued from a register that is not 0.
      size_t split = length / 3;
      EXPECT_EQ(Crc16(Crc16(0, data + offset, split), data + offset + split, length - split),
                DefinitionCrc(piece))
          << length << " split at " << split;
    }
}

struct RealListCase {
  const char* name;
  CrcVerdict verdict;
  uint16_t stated_crc;
  uint16_t computed_crc;
  int day;
};

TEST(ListCrcTest, RealListsAgainstTheirHeaders) {
  const RealListCase cases[] = {
      {"tqwnet.233", CrcVerdict::kMatches, 18117, 18117, 233},
      {"z2daily.067", CrcVerdict::kMatches, 62185, 62185, 67},
      // Edited after publication.
      {"retrox.070", CrcVerdict::kMismatch, 47145, 587, 70},
      // Stored with LF-only lines: matches as CR LF.
      {"nodelist.003", CrcVerdict::kMatches, 2616, 2616, 3},
  };
  for (const RealListCase& c : cases) {
    SCOPED_TRACE(c.name);
    ListCrcResult result = Check(RealList(c.name), 64 * 1024);
    EXPECT_EQ(result.verdict, c.verdict);
    EXPECT_EQ(result.stated_crc, c.stated_crc);
    EXPECT_EQ(result.computed_crc, c.computed_crc);
    EXPECT_EQ(result.day, c.day);
  }
}

TEST(ListCrcTest, AnyLineEndsAndAByteOrderMarkLeaveTheCrcAsPublished) {
  const std::string list = RealList("tqwnet.233");
  const std::string variants[] = {
      WithLineEnds(list, "\n"),
      WithLineEnds(list, "\r"),
      "\xEF\xBB\xBF" + list,
  };
  for (const std::string& variant : variants)
    for (size_t piece : {size_t{1}, size_t{3}, size_t{64}, size_t{65536}}) {
      ListCrcResult result = Check(variant, piece);
      EXPECT_EQ(result.verdict, CrcVerdict::kMatches) << "piece " << piece;
      EXPECT_EQ(result.computed_crc, 18117) << "piece " << piece;
      EXPECT_EQ(result.day, 233);
    }
}

TEST(ListCrcTest, PiecesOfAnySizeGiveWhatTheWholeGives) {
  // CR LF pairs, lone CRs and lone LFs fall on every piece boundary somewhere.
  std::string list = RealList("z2daily.067");
  std::string mixed = WithLineEnds(list.substr(0, 40000), "\r\n") +
                      WithLineEnds(list.substr(40000, 40000), "\r") +
                      WithLineEnds(list.substr(80000), "\n");
  ListCrcResult whole = Check(mixed, mixed.size());
  EXPECT_EQ(whole.computed_crc, DefinitionCrc(CoveredBytes(mixed)));
  for (size_t piece : {1, 2, 3, 5, 63, 64, 65, 127, 4096, 65537}) {
    ListCrcResult result = Check(mixed, piece);
    EXPECT_EQ(result.computed_crc, whole.computed_crc) << "piece " << piece;
    EXPECT_EQ(result.verdict, whole.verdict) << "piece " << piece;
  }
}

// Text of long clean CR LF stretches, lines of LF, CR, CR CR LF and LF CR
// ends, CRs and LFs at the very end and Ctrl-Zs anywhere, fed in random pieces.
TEST(ListCrcTest, MadeUpTextAgreesWithTheRuleWorkedOutTheSlowWay) {
  std::mt19937 random(20240601);
  const char* line_ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n", "\n\r", "\r\n\n"};
  for (int round = 0; round < 300; ++round) {
    std::string body;
    int lines = static_cast<int>(random() % 400);
    for (int line = 0; line < lines; ++line) {
      body.append(random() % 4 == 0 ? random() % 3000 : random() % 90,
                  static_cast<char>('A' + random() % 26));
      body += line_ends[random() % 8];
    }
    for (int marks = static_cast<int>(random() % 4); marks > 0; --marks)
      body.insert(random() % (body.size() + 1), "\x1A");
    if (random() % 4 == 0) body += random() % 2 ? "\r" : "\n";
    std::string first_line = ";A Made up -- Day number 123 : ";
    std::string header_end = round % 2 ? "\r\n" : "\n";
    uint16_t expected = DefinitionCrc(CoveredBytes(first_line + "0" + header_end + body));
    std::string list = first_line + std::to_string(expected) + header_end + body;

    ListCrc check;
    const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
    for (size_t at = 0; at < list.size();) {
      size_t piece = std::min<size_t>(random() % 3 ? 1 + random() % 200 : 1 + random() % 20000,
                                      list.size() - at);
      check.Feed(bytes + at, piece);
      at += piece;
    }
    ListCrcResult result = check.Finish();
    ASSERT_EQ(result.computed_crc, expected) << "round " << round;
    ASSERT_EQ(result.verdict, CrcVerdict::kMatches) << "round " << round;
  }
}

TEST(ListCrcTest, TheListEndsAtACtrlZWhereALineStarts) {
  const std::string zone = "Zone,1,Here,There\r\n";
  const std::string head = ";A List -- Day number 001 : 0\r\n" + zone;
  struct Case {
    const char* what;
    std::string list;
    std::string covered;  // what the CRC must cover
  };
  const Case cases[] = {
      {"after the last line", head + "\x1A" + "Zone,2,Beyond\r\n", zone},
      {"right after a CR", head + "Host,5\r\x1A\n", zone + "Host,5\r\n"},
      {"right after an LF", head + "Host,5\n\x1AHost,6\r\n", zone + "Host,5\r\n"},
      {"opening the body", ";A List : 0\r\n\x1A" + zone, ""},
      {"within a line, text", head + "Host,5\x1A" + "00,Beyond\r\n",
       zone + "Host,5\x1A" + "00,Beyond\r\n"},
      {"two within a line, and the lines after", head + "Host,5\x1A\x1A,x\nHost,6\r\n\x1A",
       zone + "Host,5\x1A\x1A,x\r\nHost,6\r\n"},
      {"ending a line, text", head + "Host,5\x1A\r\nHost,6\r\n", zone + "Host,5\x1A\r\nHost,6\r\n"},
      {"within the first line, text", ";A List \x1A: 0\r\n" + zone + "\x1A", zone},
  };
  for (const Case& c : cases)
    for (size_t piece : {size_t{1}, size_t{7}, c.list.size()}) {
      ListCrcResult result = Check(c.list, piece);
      EXPECT_EQ(result.computed_crc, DefinitionCrc(c.covered)) << c.what << ", piece " << piece;
      EXPECT_NE(result.verdict, CrcVerdict::kUnchecked) << c.what << ", piece " << piece;
    }
  // Before the first line, it ends the list: no header, nothing checked.
  EXPECT_EQ(Check("\x1A;A List : 0\r\n" + zone, 1).verdict, CrcVerdict::kUnchecked);
}

TEST(ListCrcTest, WhatCountsAsAHeader) {
  struct Case {
    std::string first_line;
    bool checked;
    uint16_t stated;
    int day;
  };
  const Case cases[] = {
      {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616", true, 2616, 3},
      {";A Nodelist -- Day number 45: 65535", true, 65535, 45},
      {";A Nodelist -- DAY NUMBER 300 :7 \t", true, 7, 300},
      {"\xEF\xBB\xBF;A Nodelist -- Day number 50 : 12", true, 12, 50},
      {";A Nodelist -- Day number 003 : 65536", false, 0, 3},
      {";A Nodelist -- Day number 003 : 123456", false, 0, 3},
      {";A Nodelist -- Day number 003 : 0000012345", true, 12345, 3},
      // 2^64 + 1: a number that wraps would seem to state 1.
      {";A Nodelist -- Day number 003 : 18446744073709551617", false, 0, 3},
      {";A Nodelist -- Day number 003", false, 0, 3},
      {";A Nodelist : ", false, 0, 0},
      {";A Nodelist 12345", false, 0, 0},
      {"Zone,1,Nodelist : 12345", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    ListCrcResult result = Check(c.first_line + "\r\nZone,1\r\n", 5);
    EXPECT_EQ(result.verdict != CrcVerdict::kUnchecked, c.checked) << c.first_line;
    EXPECT_EQ(result.stated_crc, c.stated) << c.first_line;
    EXPECT_EQ(result.day, c.day) << c.first_line;
  }
  // A list that is nothing but a first line, with or without its line end.
  EXPECT_EQ(Check(";A x : 0", 3).verdict, CrcVerdict::kMatches);
  EXPECT_EQ(Check(";A x : 0\r", 3).verdict, CrcVerdict::kMatches);
}

}  // namespace
}  // namespace list_input
