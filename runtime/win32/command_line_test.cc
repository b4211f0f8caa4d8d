// The Windows command line: where the program's name ends and the words begin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/common/argument_words.h"
#include "runtime/common/edition_policies.h"
#include "runtime/win32/command_line.h"

namespace {

std::vector<std::string> Words(const char* line) {
  std::string_view text = ArgumentText(line);
  std::vector<std::string> words;
  for (int i = 1; i <= CountWords(text, kWin32WordRules); ++i) {
    words.emplace_back(WordAt(text, i, kWin32WordRules).View());
  }
  return words;
}

TEST(Win32CommandLine, TheProgramNameIsSkipped) {
  using W = std::vector<std::string>;
  EXPECT_EQ(Words("grenlix nl out /Z"), (W{"nl", "out", "/Z"}));
  EXPECT_EQ(Words("grenlix    nl   out"), (W{"nl", "out"}));
  EXPECT_EQ(Words("grenlix"), W{});
  EXPECT_EQ(Words("C:\\TOOLS\\GRENLIX.EXE nl\tout"), W{"nl\tout"});
  // A quoted program path runs to its closing quote, blanks and all.
  EXPECT_EQ(Words("\"C:\\Program Files\\grenlix.exe\" nl out"), (W{"nl", "out"}));
  EXPECT_EQ(Words("\"C:\\Program Files\\grenlix.exe\""), W{});
  EXPECT_EQ(Words("\"C:\\My Tools\\grenlix.exe\"  \"a b\" c"), (W{"\"a", "b\"", "c"}));
  EXPECT_EQ(Words("\"no closing quote nl out"), W{});
  // Quotes inside the words are ordinary characters.
  EXPECT_EQ(Words("grenlix \"nl\" out"), (W{"\"nl\"", "out"}));
}

}  // namespace
