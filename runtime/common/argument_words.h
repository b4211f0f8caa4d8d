// Argument words, formed from the text that the target's system hands to the
// process: DOS's command tail, OS/2's argument string, the Windows command
// line after the program's name (runtime/win32/command_line.h), each read by
// its runtime with its WordRules (runtime/common/edition_policies.h); the native
// edition's words are the process arguments. What a word means is the
// driver's (driver/driver.cc). The text stays where the platform put it; words
// are found by scanning it on every call, so no memory is taken for them.
#pragma once

#include <string_view>

#include "runtime/short_text.h"

enum class WordSeparators : unsigned char {
  kBlankAndControl,  // every character of code 0x20 or below
  kBlankOnly,        // the blank alone; tab and control characters belong to words
};

struct WordRules {
  WordSeparators separators;
  int longest_word;  // longer words are cut to this many characters
  int most_words;    // words beyond this count are not seen; 0: no limit
};

// `text` ends at its length or at a zero byte, whichever comes first.
int CountWords(std::string_view text, const WordRules& rules);
// The i-th word (1-based), empty beyond the count.
ShortText WordAt(std::string_view text, int i, const WordRules& rules);
// Whether the i-th word is longer than the rules keep (and WordAt cuts it).
bool WordCut(std::string_view text, int i, const WordRules& rules);
