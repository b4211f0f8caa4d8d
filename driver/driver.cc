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

// Stands in kHelpLines for the lines of --format, which name the formats
// from their table (publish/format.h): WriteFormatOption.
const char kFormatOption[] = "--format";

// The native edition's help.
const char* const kHelpLines[] = {
    "Usage: grenlix [OPTION]... NODELIST INFOFILE",
    "  or:  grenlix --history [OPTION]... NODELIST DATABASE",
    "List the zones, regions and hosts of a FidoNet nodelist in an information file.",
    "",
    "  -z, --zones, /Z      zones only; each zone is also shown on the console",
    "  -r, --regions, /R    zones and regions only",
    "  -o, --overwrite, /O  replace an existing information file (one that holds",
    "                       what would be written is left as it was)",
    "      --unchanged-status",
    "                       end with status 8 when it was left as it was",
    "      --strict         refuse a list whose CRC does not match its header:",
    "                       a list cut short, or damaged on its way (a weekly",
    "                       job wants it)",
    "      --ignore-crc     neither warn of nor refuse a CRC that does not match",
    "                       (a network that publishes its lists with a wrong one)",
    "  -q, --quiet          no zone echo; refusals, failures and a CRC that does",
    "                       not match are still said",
    "  -v, --verbose        say which list and diffs were read, their date, day",
    "                       number and CRC",
    kFormatOption,
    "      --changes=OLD    write what changed since the list OLD instead: the",
    "                       zones, regions and hosts added, removed and changed;",
    "                       where NODELIST is a history database, OLD may be a",
    "                       date, YYYY-MM-DD: the week recorded on it (or the",
    "                       newest before it, warned of)",
    "      --changes        the same, since the list before the one read: the",
    "                       newest dated before it where NODELIST finds it",
    "                       (status 3 when there is none)",
    "      --history        record the list in the history database DATABASE (an",
    "                       SQLite file, made when missing) as the week its",
    "                       first line dates; a week recorded again changes",
    "                       nothing (status 8 with --unchanged-status)",
    "      --nodes          every node line an entry, with its name, place,",
    "                       sysop, phone, speed, flags and internet services;",
    "                       with --changes, the nodes added, removed and changed",
    "      --find=WHAT      write only the nodes whose address is WHAT",
    "                       (2:5020/1042), or whose system name or sysop holds",
    "                       WHAT in any case (underscores read as blanks); as",
    "                       text, a block of named fields a node. In a history",
    "                       database, every version of each such node, with",
    "                       the first and last weeks it was listed so (\"from\"",
    "                       and \"to\"); as text, a timeline a node",
    "  -h, --help, /?       show this help and end",
    "  -V, --version        show the version and end",
    "  --                   every word after it is a file name",
    "",
    "NODELIST is a distribution nodelist, a weekly archive of one (ZIP, ARC, ARJ,",
    "gzip, LZH, RAR, 7z...), a NODEDIFF (applied to the list beside it that it",
    "changes), or \"-\" for standard input. A folder, or a name without its day",
    "number (NODELIST), reads the newest list there by the date in its first",
    "line, applying the NODEDIFFs that lead on from it. INFOFILE \"-\" is standard",
    "output, written only when the run succeeds; the zones are then shown on",
    "standard error.",
    "",
    "A word that starts with \"/\" is a DOS switch when it holds no other \"/\"",
    "(/Z, /o, /zones); otherwise it is a path (/var/spool/ftn/NODELIST.233).",
    "A required value may be the next word: --format html.",
    "",
    "Exit status: 0 written, 1 bad option, 2 a file name missing, 3 no usable",
    "list, 4 the information file exists, 5 it cannot be written, 6 a point list,",
    "7 the list refused for its CRC (--strict), 8 the information file left as it",
    "was (--unchanged-status). With --history: 3 also a file that is not a",
    "history database this version can write, 5 the database the list itself or",
    "busy, 8 the week recorded already. 9: --find found no node (nothing written).",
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

void WriteHelpLine(const ShortText& line) {
  WriteText(StandardOutput, line);
  EndConsoleLine(StandardOutput);
  CheckIO();
}

// What the help says of a format after its name, where it says anything.
const char* FormatNote(publish::Format format) {
  switch (format) {
    case publish::Format::kText: return "(the information file, the default)";
    case publish::Format::kHtml: return "(a web page)";
    default: return nullptr;
  }
}

void Add(ShortText& text, std::string_view words) {
  text.Append(words.data(), static_cast<int>(words.size()));
}

// The text of --format, every format of the table named in its order, cut
// at blanks into lines as the help's options are: from the option's column,
// within kHelpWidth.
void WriteFormatOption() {
  static constexpr int kOptionColumn = 23, kHelpWidth = 77;
  static constexpr int kCount = sizeof publish::kFormatNames / sizeof publish::kFormatNames[0];
  ShortText text;
  Add(text, "write the network as ");
  for (int i = 0; i < kCount; ++i) {
    Add(text, publish::kFormatNames[i].name);
    if (const char* note = FormatNote(publish::kFormatNames[i].format)) {
      Add(text, " ");
      Add(text, note);
    }
    Add(text, i + 2 == kCount ? " or " : ", ");
  }
  Add(text, "with the node lines counted under each zone, region and host");

  ShortText line;
  Add(line, "      --format=FORMAT  ");
  for (int at = 1; at <= text.Length();) {
    int end = at;
    while (end <= text.Length() && text.At(end) != ' ') ++end;
    const int length = end - at;
    if (line.Length() > kOptionColumn && line.Length() + 1 + length > kHelpWidth) {
      WriteHelpLine(line);
      line.Clear();
      while (line.Length() < kOptionColumn) line.Append(' ');
    }
    if (line.Length() > kOptionColumn) line.Append(' ');
    line.Append(text.Data() + at - 1, length);
    at = end + 1;
  }
  WriteHelpLine(line);
}

}  // namespace

void ShowUsage() {
  for (const char* const* line = ThisEdition().unix_console ? kHelpLines : kUsageLines;
       *line != nullptr; ++line) {
    if (*line == kFormatOption) {
      WriteFormatOption();
    } else {
      WriteHelpLine(ShortText(*line));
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
    Reject(Message::kFindWithChanges, ArgumentWord(options.find_word - (options.find_skip == 0)));
  if (names_taken < 2) {
    ShowMessage(Message::kTwoNamesNeeded);
    EndProgram(kMissingFileNames);
  }
  if (options.history) RecordHistory(names[0], names[1], options);
  if (!options.history) ExtractInformation(names[0], names[1], options);
  EndProgram(kSuccess);
}
