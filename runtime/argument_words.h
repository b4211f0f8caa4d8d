// Argument words, formed from the text that the target's system hands to the
// process. The text stays where the platform put it; words are found by
// scanning it on every call, so no memory is taken for them.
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
