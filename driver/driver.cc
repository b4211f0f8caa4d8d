#include "driver/driver.h"

#include "extract/extract.h"
#include "extract/history_run.h"
#include "program/exit_status.h"
#include "program/messages.h"
#include "publish/format.h"
#include "runtime/runtime.h"

namespace {

// The targets' usage screen, checked line by line on DOS and OS/2.
const char* const kUsageLines[] = {
    "grenLIX v1.10 - Extracts information from a nodelist",
    "Copyright (C) 2026 the GRENLIX developers",
    "",
    "GRENLIX [drive:][directory]filename1 [drive:][directory]filename2 [/Z|/R] [/O]",
    "  [drive:][directory]filename1",
    "      The node list to be examined",
    "  [drive:][directory]filename2",
    "      The information file to be written",
    "  /Z  Only extract zones",
    "  /R  Only extract zones and regions",
    "  /O  Overwrite existing list file",
    nullptr,
};

// What a word of the command line asks for.
struct WordMeaning {
  enum Kind : uint8_t {
    kName,
    kSwitches,
    kEndOfOptions,
    kUsage,
    kVersion,
    kUnknown,
    kFormat,         // --format=NAME, of a known name (`format`)
    kUnknownFormat,  // --format= of any other name
    kChanges,        // --changes=OLD, or --changes alone
    kHistory,        // --history
    kNodes,          // --nodes
    kFind,           // --find=WHAT
    kFindNext,       // --find, WHAT the next word
  };
  Kind kind = kName;
  // Switches Z, R, O; S (--strict), Q (--quiet), V (--verbose: the version
  // is a kind of its own), I (--ignore-crc), U (--unchanged-status).
  char letters[8] = {};
  publish::Format format = publish::Format::kText;
};

WordMeaning Meaning(WordMeaning::Kind kind, const char* letters = "") {
  WordMeaning meaning;
  meaning.kind = kind;
  for (int i = 0; letters[i] != '\0' && i < 7; ++i) meaning.letters[i] = letters[i];
  return meaning;
}

// The targets: a word that starts with "/" is a switch, and only its second
// character counts; a lone "/" has none and is illegal.
WordMeaning ReadDosWord(const ShortText& word) {
  if (word.Empty() || word.At(1) != '/') return Meaning(WordMeaning::kName);
  const char letter = word.Length() >= 2 ? UpperCase(word.At(2)) : '\0';
  if (letter != 'Z' && letter != 'R' && letter != 'O') return Meaning(WordMeaning::kUnknown);
  const char letters[2] = {letter, '\0'};
  return Meaning(WordMeaning::kSwitches, letters);
}

bool IsLongOption(const ShortText& word, const char* option) { return word == ShortText(option); }

// The value of "--name=VALUE" when `word` is one; false otherwise.
bool OptionValue(const ShortText& word, const char* name_and_equals, ShortText* value) {
  const ShortText prefix(name_and_equals);
  if (word.Length() < prefix.Length() || Substring(word, 1, prefix.Length()) != prefix)
    return false;
  *value = Substring(word, prefix.Length() + 1, kShortTextCapacity);
  return true;
}

WordMeaning FormatMeaning(const ShortText& name) {
  WordMeaning meaning = Meaning(WordMeaning::kFormat);
  if (!publish::FormatNamed(name.View(), &meaning.format))
    return Meaning(WordMeaning::kUnknownFormat);
  return meaning;
}

// The native edition: options with "-" (bundled: -zo) and "--", "--" ending them, "-"
// a name; the DOS switches besides, where a word that starts with "/" and
// holds another "/" is a path.
WordMeaning ReadUnixWord(const ShortText& word, bool options_ended) {
  if (options_ended || word.Empty() || word == ShortText("-")) return Meaning(WordMeaning::kName);
  if (word.At(1) == '/') {
    if (Find('/', Substring(word, 2, 255)) != 0) return Meaning(WordMeaning::kName);
    if (word == ShortText("/?")) return Meaning(WordMeaning::kUsage);
    return ReadDosWord(word);
  }
  if (word.At(1) != '-') return Meaning(WordMeaning::kName);
  if (word == ShortText("--")) return Meaning(WordMeaning::kEndOfOptions);
  if (word.At(2) == '-') {
    if (IsLongOption(word, "--help")) return Meaning(WordMeaning::kUsage);
    if (IsLongOption(word, "--version")) return Meaning(WordMeaning::kVersion);
    if (IsLongOption(word, "--zones")) return Meaning(WordMeaning::kSwitches, "Z");
    if (IsLongOption(word, "--regions")) return Meaning(WordMeaning::kSwitches, "R");
    if (IsLongOption(word, "--overwrite")) return Meaning(WordMeaning::kSwitches, "O");
    if (IsLongOption(word, "--strict")) return Meaning(WordMeaning::kSwitches, "S");
    if (IsLongOption(word, "--quiet")) return Meaning(WordMeaning::kSwitches, "Q");
    if (IsLongOption(word, "--verbose")) return Meaning(WordMeaning::kSwitches, "V");
    if (IsLongOption(word, "--ignore-crc")) return Meaning(WordMeaning::kSwitches, "I");
    if (IsLongOption(word, "--unchanged-status")) return Meaning(WordMeaning::kSwitches, "U");
    if (IsLongOption(word, "--history")) return Meaning(WordMeaning::kHistory);
    if (IsLongOption(word, "--nodes")) return Meaning(WordMeaning::kNodes);
    if (IsLongOption(word, "--find")) return Meaning(WordMeaning::kFindNext);
    ShortText value;
    if (OptionValue(word, "--format=", &value)) return FormatMeaning(value);
    if (OptionValue(word, "--find=", &value))
      return Meaning(value.Empty() ? WordMeaning::kUnknown : WordMeaning::kFind);
    if (IsLongOption(word, "--changes") || !ChangesListOf(word).Empty())
      return Meaning(WordMeaning::kChanges);
    return Meaning(WordMeaning::kUnknown);
  }
  WordMeaning meaning = Meaning(WordMeaning::kSwitches);
  for (int i = 2; i <= word.Length(); ++i) {
    switch (word.At(i)) {
      case 'h': return Meaning(WordMeaning::kUsage);
      case 'V': return Meaning(WordMeaning::kVersion);
      case 'z':
      case 'r':
      case 'o':
      case 'q':
      case 'v':
        if (i - 2 < 7) meaning.letters[i - 2] = UpperCase(word.At(i));
        break;
      default: return Meaning(WordMeaning::kUnknown);
    }
  }
  return meaning;
}

void Apply(const WordMeaning& meaning, RunOptions& options) {
  for (const char* letter = meaning.letters; *letter != '\0'; ++letter) {
    switch (*letter) {
      case 'Z':
        options.extract_regions = false;
        options.extract_hosts = false;
        break;
      case 'R':
        options.extract_regions = true;
        options.extract_hosts = false;
        break;
      case 'O': options.overwrite_output = true; break;
      case 'S': options.strict_check = true; break;
      case 'Q': options.quiet = true; break;
      case 'V': options.verbose = true; break;
      case 'I': options.ignore_crc = true; break;
      case 'U': options.unchanged_status = true; break;
    }
  }
}

[[noreturn]] void Reject(Message message, const ShortText& word) {
  ShowMessage(message, word);
  EndProgram(kIllegalParameter);
}

[[noreturn]] void ShowVersion() {
  WriteText(StandardOutput, "grenlix 1.10");
  EndConsoleLine(StandardOutput);
  EndProgram(kSuccess);
}

// The long options whose value is required: given after "=" or, as GNU
// tools take it, in the next word. (--changes takes its value only after
// "=": alone it means the list before the one read.)
const char* const kValueOptions[] = {"--format"};

// `word` with its value joined on as "--name=VALUE" when it is one of
// kValueOptions alone, the value being the next word (`*i` moves past it);
// `word` itself otherwise.
ShortText JoinedValue(const ShortText& word, int* i) {
  for (const char* option : kValueOptions) {
    if (word != ShortText(option)) continue;
    if (*i == ArgumentCount()) Reject(Message::kValueMissing, word);
    const ShortText value = ArgumentWord(++*i);
    ShortText joined(option);
    joined.Append('=');
    if (ArgumentCut(*i) || joined.Length() + value.Length() > kShortTextCapacity)
      Reject(Message::kNameTooLong, value);
    joined.Append(value.Data(), value.Length());
    return joined;
  }
  return word;
}

// The word that asked for a search: "--find=WHAT", or "--find" where WHAT is
// the next word.
ShortText FindOptionWord(const RunOptions& options) {
  return ArgumentWord(options.find_skip == 0 ? options.find_word - 1 : options.find_word);
}

}  // namespace

void ShowUsage() {
  if (ThisEdition().unix_console) {
    WriteHelp();
  } else {
    for (const char* const* line = kUsageLines; *line != nullptr; ++line) {
      WriteText(StandardOutput, *line);
      EndConsoleLine(StandardOutput);
      CheckIO();
    }
  }
  EndProgram(kSuccess);
}

void RunDriver() {
  if (ArgumentWord(1) == ShortText("/?")) ShowUsage();

  const bool unix_words = ThisEdition().unix_command_line;
  RunOptions options;
  ShortText names[2];
  int names_taken = 0;
  bool options_ended = false;

  const int count = ArgumentCount();
  for (int i = 1; i <= count; ++i) {
    ShortText word = ArgumentWord(i);
    if (unix_words && !options_ended) word = JoinedValue(word, &i);
    const WordMeaning meaning = unix_words ? ReadUnixWord(word, options_ended) : ReadDosWord(word);
    switch (meaning.kind) {
      case WordMeaning::kName:
        if (unix_words && ArgumentCut(i)) Reject(Message::kNameTooLong, word);
        if (names_taken == 2) Reject(Message::kThirdName, word);
        names[names_taken++] = word;
        break;
      case WordMeaning::kSwitches: Apply(meaning, options); break;
      case WordMeaning::kEndOfOptions: options_ended = true; break;
      case WordMeaning::kUsage: ShowUsage();
      case WordMeaning::kVersion: ShowVersion();
      case WordMeaning::kUnknown: Reject(Message::kUnknownOption, word);
      case WordMeaning::kUnknownFormat: Reject(Message::kUnknownFormat, word);
      case WordMeaning::kFormat: options.format = meaning.format; break;
      case WordMeaning::kChanges:
        if (ArgumentCut(i)) Reject(Message::kNameTooLong, word);
        options.changes_word = i;
        break;
      case WordMeaning::kHistory: options.history = true; break;
      case WordMeaning::kNodes: options.nodes = true; break;
      case WordMeaning::kFind:
        if (ArgumentCut(i)) Reject(Message::kNameTooLong, word);
        options.find_word = i;
        options.find_skip = 7;
        break;
      case WordMeaning::kFindNext:
        if (i == count || ArgumentWord(i + 1).Empty()) Reject(Message::kValueMissing, word);
        if (ArgumentCut(++i)) Reject(Message::kNameTooLong, ArgumentWord(i));
        options.find_word = i;
        options.find_skip = 0;
        break;
    }
  }

  if (options.find_word != 0 && options.changes_word != 0)
    Reject(Message::kFindWithChanges, FindOptionWord(options));
  if (names_taken < 2) {
    ShowMessage(Message::kTwoNamesNeeded);
    EndProgram(kMissingFileNames);
  }
  if (options.history) RecordHistory(names[0], names[1], options);
  if (!options.history) ExtractInformation(names[0], names[1], options);
  EndProgram(kSuccess);
}
