// The list's CP437 bytes as UTF-8, file names, and each format's escaping.
#include "publish/encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

#include "publish/testing/json_value.h"

namespace publish {
namespace {

// The code points of a UTF-8 text (which the test trusts to be well formed).
std::vector<uint32_t> CodePoints(const std::string& utf8) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t point = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) point = (point << 6) | (utf8[i + k] & 0x3F);
    points.push_back(point);
    i += length;
  }
  return points;
}

TEST(Cp437Test, BytesThatNamesHoldBecomeTheirCharacters) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x8E, "Ä"},      {0x99, "Ö"}, {0x9A, "Ü"}, {0x84, "ä"}, {0x94, "ö"}, {0x81, "ü"},
      {0xE1, "ß"},      {0x80, "Ç"}, {0x87, "ç"}, {0x82, "é"}, {0xA4, "ñ"}, {0x86, "å"},
      {0x9B, "¢"},      {0x9C, "£"}, {0x9D, "¥"}, {0x9E, "₧"}, {0x9F, "ƒ"}, {0xA8, "¿"},
      {0xB0, "░"},      {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"},
      {0xDA, "┌"},      {0xD9, "┘"}, {0xDB, "█"}, {0xDF, "▀"}, {0xE3, "π"}, {0xEA, "Ω"},
      {0xEC, "∞"},      {0xF1, "±"}, {0xF8, "°"}, {0xFA, "·"}, {0xFD, "²"}, {0xFE, "■"},
      {0xFF, "\u00A0"}, {'A', "A"},  {'~', "~"},
  };
  for (const auto& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp437ToUtf8(byte, Controls::kKept), c.utf8) << std::hex << int{c.byte};
    EXPECT_EQ(Cp437ToUtf8(byte, Controls::kGlyphs), c.utf8) << std::hex << int{c.byte};
  }
  EXPECT_EQ(Cp437ToUtf8("M\x84rchen \xC4\xC4 K\x94ln", Controls::kKept), "Märchen ── Köln");
}

// The whole upper half held to a table made apart from ours: the C library's
// own converter.
TEST(Cp437Test, EveryHighByteAsTheSystemsConverterDecodesIt) {
  const iconv_t converter = iconv_open("UTF-8", "IBM437");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << "the C library has no IBM437";
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in[1] = {static_cast<char>(byte)}, out[8];
    char *from = in, *to = out;
    size_t left = 1, room = sizeof out;
    ASSERT_NE(iconv(converter, &from, &left, &to, &room), static_cast<size_t>(-1)) << byte;
    const std::string expected(out, static_cast<size_t>(to - out));
    const std::string byte_text(1, static_cast<char>(byte));
    EXPECT_EQ(Cp437ToUtf8(byte_text, Controls::kKept), expected) << std::hex << byte;
    EXPECT_EQ(Cp437ToUtf8(byte_text, Controls::kGlyphs), expected) << std::hex << byte;
  }
  iconv_close(converter);
  EXPECT_EQ(Cp437ToUtf8("\xE6", Controls::kKept), "\u00B5");  // the micro sign, not mu
}

TEST(Cp437Test, ControlBytesAreKeptForDataAndDrawnAsGlyphsOnAPage) {
  const struct {
    unsigned char byte;
    const char* kept;
    const char* glyph;
  } cases[] = {
      {0x00, "\0", "␀"},   {0x01, "\x01", "☺"}, {0x02, "\x02", "☻"}, {0x03, "\x03", "♥"},
      {0x07, "\x07", "•"}, {0x09, "\t", "○"},   {0x0A, "\n", "◙"},   {0x0D, "\r", "♪"},
      {0x10, "\x10", "►"}, {0x1A, "\x1A", "→"}, {0x1B, "\x1B", "←"}, {0x1F, "\x1F", "▼"},
      {0x7F, "\x7F", "⌂"},
  };
  for (const auto& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp437ToUtf8(byte, Controls::kKept), std::string(c.kept, 1)) << int{c.byte};
    EXPECT_EQ(Cp437ToUtf8(byte, Controls::kGlyphs), c.glyph) << int{c.byte};
  }
}

// Each byte its own character: a table with a slip in it maps two bytes to
// one character, or one to a C1 control or the replacement character.
TEST(Cp437Test, EveryByteIsADistinctPrintableCharacterOnAPage) {
  std::set<uint32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const std::vector<uint32_t> points =
        CodePoints(Cp437ToUtf8(std::string(1, static_cast<char>(byte)), Controls::kGlyphs));
    ASSERT_EQ(points.size(), 1u) << byte;
    const uint32_t point = points[0];
    EXPECT_FALSE(point < 0x20 || (point >= 0x7F && point < 0xA0) || point == 0xFFFD) << byte;
    EXPECT_TRUE(seen.insert(point).second) << byte;
  }
}

TEST(FileNameTest, ValidUtf8StaysAndOtherBytesAreReadAsCp437) {
  const struct {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"nodelist.362", "nodelist.362"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e/\xE2\x82\xAC/\xF0\x9F\x93\x9C",
       "Größe/€/📜"},
      {"NODELIST.\x8E"
       "45",
       "NODELIST.Ä45"},
      {"\xC3", "├"},  // a sequence cut short
      {"\xC3x", "├x"},
      {"\xC0\xAF", "└»"},            // an overlong '/'
      {"\xED\xA0\x80", "φáÇ"},       // a surrogate
      {"\xF4\x90\x80\x80", "⌠ÉÇÇ"},  // beyond U+10FFFF
      {"\x80\xC3\xA4", "Çä"},        // a stray continuation before a valid pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameToUtf8(c.bytes, Controls::kKept), c.utf8) << c.bytes;
  }
  EXPECT_EQ(FileNameToUtf8("a\tb", Controls::kKept), "a\tb");
  EXPECT_EQ(FileNameToUtf8("a\tb", Controls::kGlyphs), "a○b");
}

// Every character the list's code page can give, and the specials, read back
// by a strict JSON reader as they went in.
TEST(JsonStringTest, EveryByteOfTheListReadsBackAsItsCharacter) {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
  const std::string text = Cp437ToUtf8(bytes, Controls::kKept);
  std::string json;
  AppendJsonString(&json, text);
  const testing::JsonValue value = testing::ParseJson(json);
  ASSERT_EQ(value.type, testing::JsonValue::Type::kString);
  EXPECT_EQ(value.text, text);
}

TEST(JsonStringTest, TheListsBytesMadeInOnePassAreTheBytesOfTheTwoSteps) {
  // Every byte alone, among plain text, and in runs: where a run of plain
  // bytes is cut off by a byte to convert or escape.
  std::vector<std::string> texts = {"", "plain", "\"", "a\\b", "Jos\x82_M\x81ller\x7F"};
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    texts.push_back(std::string(1, c));
    texts.push_back("ab" + std::string(1, c) + "cd" + std::string(2, c));
  }
  for (const std::string& bytes : texts) {
    std::string two_steps, one_pass = "[";
    AppendJsonString(&two_steps, Cp437ToUtf8(bytes, Controls::kKept));
    AppendJsonCp437(&one_pass, bytes);
    EXPECT_EQ(one_pass, "[" + two_steps) << ::testing::PrintToString(bytes);
  }
}

TEST(JsonStringTest, SpecialsAreEscapedTheShortWayWhereThereIsOne) {
  const struct {
    std::string text;
    const char* json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\FIDO", R"("C:\\FIDO")"},
      {"a/b", R"("a/b")"},
      {"\t\n\r\b\f", R"("\t\n\r\b\f")"},
      {std::string("\0\x01\x1F\x7F", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"Köln", "\"Köln\""},
  };
  for (const auto& c : cases) {
    std::string json;
    AppendJsonString(&json, c.text);
    EXPECT_EQ(json, c.json);
  }
}

// A file's name may carry what UTF-8 allows but no reader should meet as it
// is: a line's end to some (U+0085, U+2028), a turn of direction (U+202E), a
// noncharacter. Escaped, the string still reads back as it went in.
TEST(JsonStringTest, CharactersNoReaderShouldMeetAreEscapedAndReadBack) {
  const struct {
    std::string name;
    const char* json;
  } cases[] = {
      {"a\xC2\x85z", R"("a\u0085z")"},
      {"\xC2\x9B", R"("\u009b")"},
      {"evil\xE2\x80\xAEtsl.exe", R"("evil\u202etsl.exe")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xB7\x90", R"("\ufffe\uffff\ufdd0")"},
      {"\xF0\x9F\xBF\xBE", R"("\ud83f\udffe")"},  // U+1FFFE as a surrogate pair
      {"\xF4\x8F\xBF\xBF", R"("\udbff\udfff")"},  // U+10FFFF
      {"K\xC3\xB6ln \xE2\x82\xAC", "\"Köln €\""},
  };
  for (const auto& c : cases) {
    std::string json;
    AppendJsonString(&json, FileNameToUtf8(c.name, Controls::kKept));
    EXPECT_EQ(json, c.json);
    const testing::JsonValue value = testing::ParseJson(json);
    ASSERT_EQ(value.type, testing::JsonValue::Type::kString) << json;
    EXPECT_EQ(value.text, c.name) << json;
  }
  std::string json;
  AppendJsonString(&json, "a\xFFz");  // no UTF-8: still a string a reader takes
  EXPECT_EQ(json, R"("a\ufffdz")");
}

TEST(HtmlTextTest, CharactersAPageMayNotHoldBecomeTheReplacementCharacter) {
  const struct {
    const char* text;
    const char* html;
  } cases[] = {
      {"a\xC2\x85z", "a\uFFFDz"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\uFFFD\uFFFD\u00A0"},
      {"evil\xE2\x80\xAEtsl.exe", "evil\uFFFDtsl.exe"},
      {"\xE2\x80\xA8\xEF\xBF\xBE\xF0\x9F\xBF\xBF", "\uFFFD\uFFFD\uFFFD"},
      {"\xFF", "\uFFFD"},
      {"K\xC3\xB6ln \xF0\x9F\x93\x9C <&>", "Köln 📜 &lt;&amp;&gt;"},
  };
  for (const auto& c : cases) {
    std::string html;
    AppendHtml(&html, c.text);
    EXPECT_EQ(html, c.html) << c.text;
  }
}

TEST(CsvFieldTest, QuotedOnlyWhenItMustBe) {
  const struct {
    std::string text;
    const char* field;
  } cases[] = {
      {"Some Net", "Some Net"},
      {"", ""},
      {" spaced ", " spaced "},
      {"Köln", "Köln"},
      {"Bonn, Rhein", "\"Bonn, Rhein\""},
      {"The \"Net\"", "\"The \"\"Net\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"line\nfeed", "\"line\nfeed\""},
      {"tab\there", "\"tab\there\""},
      {"it's", "it's"},
      // What a spreadsheet would run gets a ' in front and quotes
      // (OWASP's advice on CSV injection)...
      {"=cmd|' /C calc'!A0", "\"'=cmd|' /C calc'!A0\""},
      {"=1+2", "\"'=1+2\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"+HYPERLINK(\"http://x\")", "\"'+HYPERLINK(\"\"http://x\"\")\""},
      {"-2+3+cmd|' /C calc'!A0", "\"'-2+3+cmd|' /C calc'!A0\""},
      {"-SUM(A1:A9)", "\"'-SUM(A1:A9)\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"=", "\"'=\""},
      // ...but a word or a phone number, which no formula can do harm with,
      // stays as the list has it.
      {"-Unpublished-", "-Unpublished-"},
      {"+7-095-555-1234", "+7-095-555-1234"},
      {"-", "-"},
      {"+49 30 1234/56", "+49 30 1234/56"},
      {"-Some_Net.", "-Some_Net."},
      {"a=b", "a=b"},
      {" =1", " =1"},
  };
  for (const auto& c : cases) {
    std::string field;
    AppendCsvField(&field, c.text);
    EXPECT_EQ(field, c.field) << c.text;
  }
}

TEST(HtmlTextTest, MarkupCharactersBecomeReferences) {
  std::string html;
  AppendHtml(&html, "<b>Tom & \"Jerry's\"</b> Köln");
  EXPECT_EQ(html, "&lt;b&gt;Tom &amp; &quot;Jerry&#39;s&quot;&lt;/b&gt; Köln");
}

}  // namespace
}  // namespace publish
