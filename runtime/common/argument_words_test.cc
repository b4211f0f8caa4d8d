// Splitting the text that each target's system hands over into argument words.
#include "runtime/common/argument_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/common/edition_policies.h"

namespace {

using Words = std::vector<std::string>;

Words AllWords(std::string_view text, const WordRules& rules) {
  Words words;
  int count = CountWords(text, rules);
  for (int i = 1; i <= count; ++i) words.emplace_back(WordAt(text, i, rules).View());
  return words;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Text handed over, and the words that DOS and OS/2 (blank and control
// characters separate) and Windows (the blank alone separates) see in it.
struct WordCase {
  const char* what;
  std::string text;
  Words blank_and_control;
  Words blank_only;
};

std::vector<WordCase> WordCases() {
  return {
      {"empty text", "", {}, {}},
      {"two words", "in out", {"in", "out"}, {"in", "out"}},
      {"runs of blanks, leading and trailing",
       "   in    out  /R   ",
       {"in", "out", "/R"},
       {"in", "out", "/R"}},
      {"tab between words", "in\tout", {"in", "out"}, {"in\tout"}},
      {"control characters",
       "a\x01"
       "b\x1f"
       "c\rd\ne",
       {"a", "b", "c", "d", "e"},
       {"a\x01"
        "b\x1f"
        "c\rd\ne"}},
      {"mixed run of separators", "a \t \x02 b", {"a", "b"}, {"a", "\t", "\x02", "b"}},
      {"only separators", "  \t\t  ", {}, {"\t\t"}},
      {"DEL belongs to words",
       "a\x7f"
       "b",
       {"a\x7f"
        "b"},
       {"a\x7f"
        "b"}},
      {"bytes from 0x80 belong to words",
       "\xe9t\xe9 \xff \x80\xa0x",
       {"\xe9t\xe9", "\xff", "\x80\xa0x"},
       {"\xe9t\xe9", "\xff", "\x80\xa0x"}},
      {"zero byte ends the text",
       std::string("in out\0more words", 17),
       {"in", "out"},
       {"in", "out"}},
      {"zero byte inside a word", std::string("inp\0ut", 6), {"inp"}, {"inp"}},
      {"zero byte first", std::string("\0in out", 7), {}, {}},
      {"quotes are ordinary characters",
       "\"my file.txt\" out \"\"",
       {"\"my", "file.txt\"", "out", "\"\""},
       {"\"my", "file.txt\"", "out", "\"\""}},
      {"switches stay as written",
       "/z /Overwrite -?",
       {"/z", "/Overwrite", "-?"},
       {"/z", "/Overwrite", "-?"}},
  };
}

struct TargetWords {
  const char* name;
  WordRules rules;
  bool blank_only;
};

const TargetWords kTargets[] = {
    {"DOS", kDosWordRules, false},
    {"OS/2", kOs2WordRules, false},
    {"Windows", kWin32WordRules, true},
};

TEST(ArgumentWordsTest, SeparatorsPerTarget) {
  for (const TargetWords& target : kTargets) {
    for (const WordCase& c : WordCases()) {
      SCOPED_TRACE(std::string(target.name) + ": " + c.what);
      const Words& expected = target.blank_only ? c.blank_only : c.blank_and_control;
      EXPECT_EQ(AllWords(c.text, target.rules), expected);
    }
  }
}

TEST(ArgumentWordsTest, BeyondTheCountIsEmpty) {
  for (const TargetWords& target : kTargets) {
    SCOPED_TRACE(target.name);
    EXPECT_EQ(CountWords("in out", target.rules), 2);
    EXPECT_TRUE(WordAt("in out", 3, target.rules).Empty());
    EXPECT_TRUE(WordAt("in out", 200, target.rules).Empty());
    EXPECT_TRUE(WordAt("", 1, target.rules).Empty());
    EXPECT_TRUE(WordAt(std::string_view("a\0b", 3), 2, target.rules).Empty());
  }
}

TEST(ArgumentWordsTest, LongWordsAreCutAndTheNextWordFollows) {
  const std::string text = Repeat('L', 300) + " next " + Repeat('M', 255) + " " + Repeat('K', 127);
  struct Expected {
    const char* name;
    WordRules rules;
    size_t cut;
  };
  const Expected targets[] = {
      {"DOS", kDosWordRules, 127}, {"OS/2", kOs2WordRules, 255}, {"Windows", kWin32WordRules, 255}};
  for (const Expected& target : targets) {
    SCOPED_TRACE(target.name);
    Words expected = {Repeat('L', target.cut), "next", Repeat('M', target.cut), Repeat('K', 127)};
    EXPECT_EQ(AllWords(text, target.rules), expected);
  }
}

TEST(ArgumentWordsTest, WindowsSeesOnlyTheFirst255Words) {
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "w" + std::to_string(i) + " ";

  EXPECT_EQ(CountWords(text, kWin32WordRules), 255);
  EXPECT_EQ(std::string(WordAt(text, 1, kWin32WordRules).View()), "w1");
  EXPECT_EQ(std::string(WordAt(text, 255, kWin32WordRules).View()), "w255");
  EXPECT_TRUE(WordAt(text, 256, kWin32WordRules).Empty());
  EXPECT_TRUE(WordAt(text, 300, kWin32WordRules).Empty());

  for (const WordRules& rules : {kDosWordRules, kOs2WordRules}) {
    EXPECT_EQ(CountWords(text, rules), 300);
    EXPECT_EQ(std::string(WordAt(text, 300, rules).View()), "w300");
  }
}

}  // namespace
