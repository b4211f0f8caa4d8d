// The whole program of the target this fuzzer is built for, or of the native
// edition (start-up words, driver, extraction run, text files, stand-in or
// list reader) on arbitrary argument words and nodelist bytes, in process
// over the in-memory host, once as it is and once with faults injected (a
// read that fails part-way, a full disk, a full standard output, small
// reads). The endings come back as values, so one process runs any number of
// inputs. Every run must:
//   - end with a status from 0 to 6 (a run-time failure only where the usage
//     screen met a full standard output on DOS or OS/2; natively 7, a list
//     refused for its CRC under --strict, 8 under --unchanged-status, and 9,
//     no node found, only with --find), its message matching;
//   - leave the nodelist and every other file unchanged but the output, and
//     that one only with /O or when it did not exist;
//   - when failing, leave the output's name holding what it held before;
//   - leave no temporary file, and close what it opened;
//   - when it succeeds despite the faults, have written the very information
//     file of the run without faults: no fault is ever passed over silently.
//
// Input: one byte not used; flags (1 output exists, 2 it is read-only, 4 the
// nodelist is read-only, 8 "ln" is a link to the nodelist, 16 reads fail, 32
// the disk fills, 64 standard output fills, 128 reads come in small pieces);
// a 16-bit read failure position; a 16-bit disk space; standard output space;
// piece size; then the argument text up to a line feed, then the nodelist's
// bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "fuzz/require.h"
#include "host/testing/memory_host.h"
#include "program/exit_status.h"
#include "runtime/common/text_layer.h"
#include "runtime/runtime.h"

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool Windows() { return std::string(GRENLIX_TEST_EDITION) == "win32"; }
// The native edition's command line, and its diagnostics on standard error.
bool Native() { return std::string(GRENLIX_TEST_EDITION) == "native"; }
int HighestStatus() { return Native() ? kNothingFound : 6; }

struct Input {
  unsigned flags = 0;
  size_t read_fails_at = memory::kUnlimited;
  size_t disk_space = memory::kUnlimited;
  size_t stdout_space = memory::kUnlimited;
  uint32_t read_piece = 0;
  std::string arguments;
  std::string nodelist;
};

const std::string kOld = "an older information file\r\n";

memory::World WorldFor(const Input& input) {
  memory::World world;
  world.files["nl"] = {input.nodelist, (input.flags & 4) != 0};
  if (input.flags & 1) world.files["out"] = {kOld, (input.flags & 2) != 0};
  if (input.flags & 8) world.links["ln"] = "nl";
  return world;
}

// The process arguments as a shell splits the argument text at blanks.
std::vector<std::string> Arguments(const std::string& text) {
  std::vector<std::string> arguments = {"grenlix"};
  size_t from = 0;
  while (from <= text.size()) {
    size_t blank = text.find(' ', from);
    if (blank == std::string::npos) blank = text.size();
    if (blank > from) arguments.push_back(text.substr(from, blank - from));
    from = blank + 1;
  }
  return arguments;
}

// What the driver made of the edition's words: the output's name and /O, or
// nothing for a command line that ends before the run.
struct Command {
  bool runs = false;
  std::string output;
  bool overwrite = false;
  bool finds = false;  // --find: a run may find nothing
};

// The native edition's words: options after "-" (bundled) and "--" up to a "--",
// "-" a name, and the DOS switches where a word that starts with "/" holds no
// other "/"; a name longer than 255 characters is refused; "--format" and
// "--find" take the next word as their value, whatever it is, and
// "--find=WHAT" a WHAT not empty, neither of them cut.
Command ScanUnix() {
  Command command;
  std::vector<std::string> names;
  bool options_ended = false;
  for (int i = 1; i <= ArgumentCount(); ++i) {
    std::string word(ArgumentWord(i).View());
    if (!options_ended && word == "--format") {
      if (i == ArgumentCount() || ArgumentCut(i + 1)) return command;
      word += "=" + std::string(ArgumentWord(++i).View());
      if (word.size() > 255) return command;
    }
    if (!options_ended && word == "--find") {
      if (i == ArgumentCount() || ArgumentWord(i + 1).Empty() || ArgumentCut(i + 1)) return command;
      ++i;
      command.finds = true;
      continue;
    }
    std::string letters;
    bool name = options_ended || word.empty() || word == "-" || word[0] != '-';
    if (!name && word == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && !word.empty() && word[0] == '/') {
      name = word.find('/', 1) != std::string::npos;
      if (!name) {
        const char letter = word.size() >= 2 ? UpperCase(word[1]) : '\0';
        if (letter != 'Z' && letter != 'R' && letter != 'O') return command;  // or "/?"
        letters = letter;
      }
    } else if (!name && word[1] == '-') {
      static const char* const kLong[][2] = {{"--zones", "Z"},       {"--regions", "R"},
                                             {"--overwrite", "O"},   {"--strict", "S"},
                                             {"--quiet", "Q"},       {"--verbose", "V"},
                                             {"--ignore-crc", "I"},  {"--unchanged-status", "U"},
                                             {"--format=text", "F"}, {"--format=json", "F"},
                                             {"--format=csv", "F"},  {"--format=html", "F"}};
      for (const auto& option : kLong)
        if (word == option[0]) letters = option[1];
      // --changes=OLD only reads OLD, a name that must not be cut; --changes
      // alone reads the list before the nodelist.
      if (word == "--changes") letters = "C";
      if (word == "--nodes") letters = "N";
      if (letters.empty() && word.rfind("--find=", 0) == 0 && word.size() > 7) {
        if (ArgumentCut(i)) return command;
        letters = "W";
        command.finds = true;
      }
      if (letters.empty() && word.rfind("--changes=", 0) == 0 && word.size() > 10) {
        if (ArgumentCut(i)) return command;
        letters = "C";
      }
      if (letters.empty()) return command;  // --help, --version or unknown
    } else if (!name) {
      for (size_t at = 1; at < word.size(); ++at) {
        if (std::string("zrovq").find(word[at]) == std::string::npos) return command;
        letters += UpperCase(word[at]);
      }
    }
    if (name) {
      if (ArgumentCut(i) || names.size() == 2) return command;
      names.push_back(word);
    }
    if (letters.find('O') != std::string::npos) command.overwrite = true;
  }
  if (names.size() < 2) return command;
  command.runs = true;
  command.output = names[1];
  return command;
}

Command Scan() {
  if (Native()) return ScanUnix();
  Command command;
  if (ArgumentWord(1) == ShortText("/?")) return command;
  std::vector<std::string> names;
  for (int i = 1; i <= ArgumentCount(); ++i) {
    ShortText word = ArgumentWord(i);
    if (word.At(1) != '/') {
      if (names.size() == 2) return command;
      names.emplace_back(word.View());
      continue;
    }
    char letter = word.Length() >= 2 ? UpperCase(word.At(2)) : '\0';
    if (letter == 'O') command.overwrite = true;
    if (letter != 'O' && letter != 'Z' && letter != 'R') return command;
  }
  if (names.size() < 2) return command;
  command.runs = true;
  command.output = names[1].substr(0, static_cast<size_t>(ThisEditionFiles().policy.name_limit));
  return command;
}

// The native edition's diagnostics, told apart by their words; a list refused for
// what it holds (an archive without its archiver, a diff that does not fit)
// is said in the reason's own words.
bool NativeMessageFits(const std::string& shown, int status) {
  static const std::vector<std::string> kDiagnostics[] = {
      {},
      {"unknown option", "unknown format", "one file name too many", "file name too long",
       "needs a value"},
      {"two file names are needed"},
      {"cannot open the nodelist", "cannot read the nodelist", "not a nodelist", ": "},
      {"exists already (-o replaces it)"},
      {"is the nodelist itself", "cannot create the information file",
       "cannot write the information file", "cannot write to standard output"},
      {"is a point list, not a nodelist"},
      {"refused: the list's CRC does not match its header"},
      {},  // --unchanged-status says nothing
      {"no node found: nothing written"},
  };
  const size_t line = shown.rfind("grenlix: ", shown.size() < 2 ? 0 : shown.size() - 2);
  if (line == std::string::npos || !EndsWith(shown, "\n")) return false;
  for (const std::string& words : kDiagnostics[status])
    if (shown.find(words, line + 9) != std::string::npos) return true;
  return false;
}

const std::vector<std::string>& MessagesFor(int status) {
  static const std::vector<std::string> kMessages[] = {
      {},
      {},  // status 1 names the word
      {"You must specify two file names!\r\n"},
      {"Could not locate input file\r\n", "Could not read input file\r\n"},
      {"Output file already exists\r\n"},
      {"Could not create output file\r\n", "Could not write output file\r\n"},
      {"Error: This is a point list!\r\n"},
  };
  return kMessages[status];
}

// One run and the rules that every run keeps.
memory::World RunAndCheck(const Input& input, bool faults, memory::Ending* ending) {
  memory::World world = WorldFor(input);
  const memory::World before = world;
  if (faults) {
    world.read_fails_at = input.read_fails_at;
    world.disk_space = input.disk_space;
    world.stdout_space = input.stdout_space;
    world.read_piece = input.read_piece;
  }
  *ending = memory::RunProgram(world, Arguments(input.arguments), RunDriver);
  const bool stdout_full = world.Bytes(memory::kStandardOutput).size() >= world.stdout_space;

  if (ending->status > HighestStatus()) {  // the run-time failure report of a usage line
    Require(!Windows() && !Native() && stdout_full);
    return world;
  }
  Require(ending->status >= 0);
  Require(world.open_at_ending <= 0);
  Require(world.Bytes("nl") == before.Bytes("nl"));

  if (Native()) {
    // --unchanged-status's status is a success that says nothing unasked.
    if (ending->status >= 1 && ending->status != kUnchanged)
      Require(NativeMessageFits(world.Bytes(memory::kStandardError), ending->status));
  }
  const std::string& shown = world.Bytes(memory::kStandardOutput);
  if (!Native() && !stdout_full && ending->status >= 2) {
    std::string tail =
        Windows() ? "Morvane Runtime error " + std::to_string(ending->status) + "\r\n" : "";
    bool found = false;
    for (const std::string& message : MessagesFor(ending->status))
      found |= EndsWith(shown, message + tail);
    Require(found);
  }
  if (!Native() && !stdout_full && ending->status == 1)
    Require(shown.rfind("Illegal command line parameter: ", 0) == 0);

  Command command = Scan();
  if (ending->status == kNothingFound) Require(command.runs && command.finds);
  const std::string output = command.runs ? memory::Resolve(before, command.output) : std::string();
  for (const std::string& name : world.Names())
    Require(before.files.count(name) == 1 || name == output);
  for (const std::string& name : before.Names()) {
    if (world.files.count(name) == 1 && world.Bytes(name) == before.Bytes(name)) continue;
    // Only an existing output, and only with /O, may change.
    Require(name == output && command.overwrite && ending->status == 0);
  }
  return world;
}

bool Parse(const uint8_t* data, size_t size, Input* input) {
  if (size < 8) return false;
  input->flags = data[1];
  if (input->flags & 16) input->read_fails_at = static_cast<size_t>(data[2] | data[3] << 8);
  if (input->flags & 32) input->disk_space = static_cast<size_t>(data[4] | data[5] << 8);
  if (input->flags & 64) input->stdout_space = data[6];
  if (input->flags & 128) input->read_piece = data[7] == 0 ? 1 : data[7];
  std::string_view rest(reinterpret_cast<const char*>(data + 8), size - 8);
  size_t line_end = rest.find('\n');
  if (line_end == std::string_view::npos) return false;
  input->arguments = std::string(rest.substr(0, line_end));
  input->nodelist = std::string(rest.substr(line_end + 1));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input;
  if (!Parse(data, size, &input)) return 0;

  memory::Ending clean_ending;
  memory::World clean = RunAndCheck(input, false, &clean_ending);
  Require(clean_ending.status <= HighestStatus());

  memory::Ending ending;
  memory::World faulty = RunAndCheck(input, true, &ending);
  if (ending.status > HighestStatus()) return 0;
  // Natively the head of the list is read past its end mark to choose it, and
  // a failure met there loses nothing the list holds: a run that succeeds all
  // the same must have written what the run without faults wrote.
  if (faulty.read_fault_met && !Native()) Require(ending.status == 3 || ending.status == 6);
  // Natively every node (--nodes) is written as it is read, before the list
  // is judged whole: a list refused at its end (not a nodelist, its CRC under
  // --strict) is refused as the run without faults refuses it, whatever the
  // disk met; nothing is written either way.
  const bool refused_whole =
      Native() && ending.status == clean_ending.status &&
      (ending.status == kCannotReadInput || ending.status == kListCheckFailed);
  if (faulty.disk_full_met && !faulty.read_fault_met)
    Require(ending.status == 5 || ending.status == 6 || refused_whole);
  if (ending.status == 0) {
    Require((Native() || !faulty.read_fault_met) && !faulty.disk_full_met);
    Require(clean_ending.status == 0);
    Require(faulty.Names() == clean.Names());
    for (const std::string& name : clean.Names()) Require(faulty.Bytes(name) == clean.Bytes(name));
  }
  return 0;
}
