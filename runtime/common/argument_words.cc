#include "runtime/common/argument_words.h"

namespace {

bool IsSeparator(char c, const WordRules& rules) {
  unsigned char byte = static_cast<unsigned char>(c);
  return rules.separators == WordSeparators::kBlankOnly ? byte == 0x20 : byte <= 0x20;
}

std::string_view UpToZero(std::string_view text) {
  size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Calls visit(word, cut) for each word in order until it returns false; `cut`
// tells that the word was longer than the rules keep.
template <typename Visit>
void ForEachWord(std::string_view text, const WordRules& rules, Visit visit) {
  text = UpToZero(text);
  size_t i = 0;
  int seen = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i], rules)) ++i;
    if (i == text.size()) return;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i], rules)) ++i;
    if (rules.most_words > 0 && seen == rules.most_words) return;
    ++seen;
    std::string_view word = text.substr(start, i - start);
    const bool cut = word.size() > static_cast<size_t>(rules.longest_word);
    if (cut) word = word.substr(0, rules.longest_word);
    if (!visit(word, cut)) return;
  }
}

}  // namespace

int CountWords(std::string_view text, const WordRules& rules) {
  int count = 0;
  ForEachWord(text, rules, [&](std::string_view, bool) {
    ++count;
    return true;
  });
  return count;
}

ShortText WordAt(std::string_view text, int i, const WordRules& rules) {
  ShortText result;
  int index = 0;
  ForEachWord(text, rules, [&](std::string_view word, bool) {
    if (++index < i) return true;
    result.Assign(word);
    return false;
  });
  return result;
}

bool WordCut(std::string_view text, int i, const WordRules& rules) {
  bool result = false;
  int index = 0;
  ForEachWord(text, rules, [&](std::string_view, bool cut) {
    if (++index < i) return true;
    result = cut;
    return false;
  });
  return result;
}
