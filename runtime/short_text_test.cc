// The ShortText rules that the record cutter and the extraction run rely on.
#include "runtime/short_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string S(const ShortText& text) { return std::string(text.View()); }

struct SubstringCase {
  const char* text;
  int16_t start;
  int16_t count;
  const char* expected;
};

TEST(ShortTextTest, SubstringRules) {
  const SubstringCase cases[] = {
      {"abcdef", 2, 3, "bcd"},
      {"abcdef", 1, 6, "abcdef"},
      {"abcdef", 4, 100, "def"},  // fewer where the text ends first
      {"abcdef", 6, 1, "f"},      // the last character
      {"abcdef", 7, 1, ""},       // start beyond the length
      {"abcdef", 300, 5, ""},
      {"abcdef", 0, 2, "ab"},  // a start below 1 counts as 1
      {"abcdef", -5, 3, "abc"},
      {"abcdef", 2, 0, ""},  // a count below 1 gives empty text
      {"abcdef", 2, -1, ""},
      {"abcdef", -3, -3, ""},
      {"", 1, 5, ""},
      {"", 0, 0, ""},
  };
  for (const SubstringCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " start " + std::to_string(c.start) + " count " +
                 std::to_string(c.count));
    EXPECT_EQ(S(Substring(ShortText(c.text), c.start, c.count)), c.expected);
  }
}

TEST(ShortTextTest, SubstringOfAFullText) {
  const std::string full(255, 'x');
  EXPECT_EQ(Substring(ShortText(full), 1, 255).Length(), 255);
  EXPECT_EQ(Substring(ShortText(full), 200, 32767).Length(), 56);
  EXPECT_EQ(Substring(ShortText(full), 255, 1).Length(), 1);
  EXPECT_TRUE(Substring(ShortText(full), 256, 1).Empty());
}

TEST(ShortTextTest, FindGivesTheFirstPositionOrZero) {
  EXPECT_EQ(Find(',', ShortText("Zone,2,Name,")), 5);
  EXPECT_EQ(Find(',', ShortText(",")), 1);
  EXPECT_EQ(Find('_', ShortText("Some Zone")), 0);
  EXPECT_EQ(Find(',', ShortText("")), 0);
  // Bytes above 127 are found like any other.
  EXPECT_EQ(Find('\xff', ShortText("a\xff"
                                   "b\xff")),
            2);
  // A zero byte inside the text is a character of it.
  EXPECT_EQ(Find(',', ShortText(std::string_view("a\0,", 3))), 3);
  std::string last(254, 'a');
  last += ',';
  EXPECT_EQ(Find(',', ShortText(last)), 255);
}

TEST(ShortTextTest, UpperCaseTouchesOnlyAToZ) {
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    char expected = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : ch;
    EXPECT_EQ(UpperCase(ch), expected) << "byte " << c;
  }
}

TEST(ShortTextTest, EqualityIsLengthAndBytes) {
  EXPECT_EQ(ShortText("ZONE"), ShortText("ZONE"));
  EXPECT_NE(ShortText("Zone"), ShortText("ZONE"));
  EXPECT_NE(ShortText("ZON"), ShortText("ZONE"));
  EXPECT_EQ(ShortText(""), ShortText());
  EXPECT_NE(ShortText(std::string_view("a\0", 2)), ShortText("a"));
}

TEST(ShortTextTest, LongerTextsAreCutAt255) {
  const std::string long_text(300, 'y');
  ShortText text(long_text);
  EXPECT_EQ(text.Length(), 255);
  text.Append('z');
  EXPECT_EQ(text.Length(), 255);
  EXPECT_EQ(text.At(255), 'y');
}

}  // namespace
