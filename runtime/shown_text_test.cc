// Text from outside as the console shows it: what a terminal would obey is
// escaped, names and a list's CP437 letters are not spoilt.
#include "runtime/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct StringText {
  std::string text;
  void Append(char c) { text.push_back(c); }
};

std::string Shown(std::string_view bytes, ShownBytes kind) {
  StringText shown;
  AppendShown(shown, bytes, kind);
  return shown.text;
}

TEST(ShownTextTest, WhatATerminalWouldObeyIsEscapedInNamesAndListTextAlike) {
  const struct {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"nodelist.362", "nodelist.362"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC \xF0\x9F\x93\x9C",
       "Größe € 📜"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("\0\x01\x1F\x7F", 4), "\\x00\\x01\\x1f\\x7f"},
      {"\x1B]0;owned\x07", "\\x1b]0;owned\\x07"},  // a title set by OSC
      {"\x1B[2J", "\\x1b[2J"},                     // the screen cleared
      {"\xC2\x9B"
       "31m",
       "\\u009b31m"},                                          // CSI as UTF-8 carries it
      {"\xC2\x85", "\\u0085"},                                 // NEL, a line's end
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009f\xC2\xA0"},  // C1's bounds, NBSP kept
      {"evil\xE2\x80\xAEtxt.lst", "evil\\u202etxt.lst"},       // RIGHT-TO-LEFT OVERRIDE
      {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C",
       "\\u202a\\u2066\\u2069\\u200f\\u061c"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {"\xEF\xBF\xBE\xEF\xB7\x90\xF0\x9F\xBF\xBF", "\\ufffe\\ufdd0\\U0001ffff"},
      {"\xE2\x80\x8B\xEF\xBF\xBD", "\xE2\x80\x8B\xEF\xBF\xBD"},  // ZWSP, U+FFFD: harmless
      {"\\x1b", "\\x1b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(c.bytes, ShownBytes::kName), c.shown) << c.bytes;
    EXPECT_EQ(Shown(c.bytes, ShownBytes::kListText), c.shown) << c.bytes;
  }
}

// A byte 80h-9Fh of no UTF-8 sequence is a C1 control to a terminal that
// reads bytes: escaped in a name, but in a list's CP437 it is a letter.
TEST(ShownTextTest, LoneC1BytesAreEscapedInNamesAndKeptAsCp437LettersInLists) {
  const struct {
    const char* bytes;
    const char* name;
    const char* list_text;
  } cases[] = {
      {"K\x94ln", "K\\x94ln", "K\x94ln"},
      {"\x9B"
       "2J",
       "\\x9b2J",
       "\x9B"
       "2J"},
      {"\x80\x9F", "\\x80\\x9f", "\x80\x9F"},
      {"\xA0\xE1\xFF", "\xA0\xE1\xFF", "\xA0\xE1\xFF"},  // no control in any code page
      {"\xE2\x9B"
       "x",
       "\xE2\\x9bx",
       "\xE2\x9B"
       "x"},                                              // a sequence cut short
      {"\xC0\x9B", "\xC0\\x9b", "\xC0\x9B"},              // an overlong form
      {"\xED\xA0\x80", "\xED\xA0\\x80", "\xED\xA0\x80"},  // a surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Shown(c.bytes, ShownBytes::kName), c.name) << c.bytes;
    EXPECT_EQ(Shown(c.bytes, ShownBytes::kListText), c.list_text) << c.bytes;
  }
}

TEST(ShownTextTest, Utf8SequencesAreReadStrictly) {
  const struct {
    const char* bytes;
    size_t length;
    uint32_t character;
  } cases[] = {
      {"A", 1, 'A'},
      {"\xC2\x85", 2, 0x85},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x9F\xBF", 0, 0},      // overlong
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xE2\x80", 0, 0},          // cut short at the end
      {"\xE2\x80x", 0, 0},
      {"\x80", 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t character = 0;
    EXPECT_EQ(Utf8SequenceAt(c.bytes, 0, &character), c.length) << c.bytes;
    if (c.length > 0) {
      EXPECT_EQ(character, c.character) << c.bytes;
    }
  }
}

}  // namespace
