// The whole program (start-up words, driver, extraction run, text files) on
// arbitrary argument words and nodelist bytes, in process over the in-memory
// platform, once as it is and once with faults injected (a read that fails
// part-way, a full disk, a full standard output). The endings come back as
// values, so one process runs any number of inputs. Every run must:
//   - end with a status from 0 to 6 (a run-time failure only where the usage
//     screen met a full standard output on DOS or OS/2), its message matching;
//   - leave the nodelist and every other file unchanged but the output, and
//     that one only with /O or when it did not exist;
//   - when failing, leave no information file that was not there before;
//   - close what it opened;
//   - when it succeeds despite the faults, have written the very information
//     file of the run without faults: no fault is ever passed over silently.
//
// Input: the target (modulo 3); flags (1 output exists, 2 it is read-only,
// 4 the nodelist is read-only, 8 "ln" is a link to the nodelist, 16 reads
// fail, 32 the disk fills, 64 standard output fills, 128 reads come in small
// pieces); a 16-bit read failure position; a 16-bit disk space; standard
// output space; piece size; then the argument text up to a line feed, then
// the nodelist's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/argument_words.h"
#include "runtime/target_policies.h"
#include "tests/faults/memory_runtime.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Input {
  memory::Target target;
  unsigned flags;
  memory::Faults faults;
  std::string arguments;
  std::string nodelist;
};

memory::World WorldFor(const Input& input) {
  memory::World world;
  world.files["nl"] = {input.nodelist, (input.flags & 4) != 0};
  if (input.flags & 1) world.files["out"] = {"an older information file\r\n", (input.flags & 2) != 0};
  if (input.flags & 8) world.links["ln"] = "nl";
  return world;
}

// What the driver makes of the words: the output's name and /O, or nothing
// for a command line that ends before the run.
struct Command {
  bool runs = false;
  std::string output;
  bool overwrite = false;
};

Command Scan(const Input& input) {
  std::string text = input.arguments;
  const WordRules* rules = &kWin32WordRules;
  if (input.target == memory::Target::kDos) {
    text = text.substr(0, 127);
    rules = &kDosWordRules;
  } else if (input.target == memory::Target::kOs2) {
    rules = &kOs2WordRules;
  }
  Command command;
  const int count = CountWords(text, *rules);
  if (WordAt(text, 1, *rules) == ShortText("/?")) return command;
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    ShortText word = WordAt(text, i, *rules);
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
  // The DOS target keeps 79 characters of a name.
  command.output = names[1].substr(0, input.target == memory::Target::kDos ? 79 : 255);
  return command;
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
memory::World RunAndCheck(const Input& input, const memory::Faults& faults, memory::Ending* ending) {
  memory::World world = WorldFor(input);
  const memory::World before = world;
  world.faults = faults;
  *ending = memory::Run(input.target, world, input.arguments);
  const bool windows = input.target == memory::Target::kWin32;

  if (ending->run_time_failure) {
    Require(!windows && world.stdout_full_met);
    return world;
  }
  Require(ending->status >= 0 && ending->status <= 6);
  Require(world.open_handles == 0 && world.buffers_out == 0);
  Require(world.files.at("nl").bytes == before.files.at("nl").bytes);

  if (!world.stdout_full_met && ending->status >= 2) {
    std::string tail = windows ? "Morvane Runtime error " + std::to_string(ending->status) + "\r\n" : "";
    bool found = false;
    for (const std::string& message : MessagesFor(ending->status)) found |= EndsWith(world.stdout_bytes, message + tail);
    Require(found);
  }
  if (!world.stdout_full_met && ending->status == 1) {
    Require(world.stdout_bytes.rfind("Illegal command line parameter: ", 0) == 0);
  }

  Command command = Scan(input);
  const std::string output = command.runs ? memory::Resolve(before, command.output) : std::string();
  for (const auto& [name, file] : before.files) {
    auto after = world.files.find(name);
    bool unchanged = after != world.files.end() && after->second.bytes == file.bytes;
    if (unchanged) continue;
    // Only an existing output, and only with /O, may change or go.
    Require(name == output && command.overwrite);
  }
  if (ending->status != 0 && command.runs && world.files.count(output) == 1) {
    auto old = before.files.find(output);
    Require(old != before.files.end() && old->second.bytes == world.files.at(output).bytes);
  }
  return world;
}

bool Parse(const uint8_t* data, size_t size, Input* input) {
  if (size < 8) return false;
  input->target = static_cast<memory::Target>(data[0] % 3);
  input->flags = data[1];
  if (input->flags & 16) input->faults.read_fails_at = static_cast<size_t>(data[2] | data[3] << 8);
  if (input->flags & 32) input->faults.disk_space = static_cast<size_t>(data[4] | data[5] << 8);
  if (input->flags & 64) input->faults.stdout_space = data[6];
  if (input->flags & 128) input->faults.read_chunk = data[7] == 0 ? 1 : data[7];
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
  memory::World clean = RunAndCheck(input, {}, &clean_ending);
  Require(!clean_ending.run_time_failure);

  memory::Ending ending;
  memory::World faulty = RunAndCheck(input, input.faults, &ending);
  if (ending.run_time_failure) return 0;
  if (faulty.read_fault_met) Require(ending.status == 3 || ending.status == 6);
  if (faulty.disk_full_met && !faulty.read_fault_met) Require(ending.status == 5 || ending.status == 6);
  if (ending.status == 0) {
    Require(!faulty.read_fault_met && !faulty.disk_full_met);
    Require(clean_ending.status == 0);
    Require(faulty.files.size() == clean.files.size());
    for (const auto& [name, file] : clean.files) Require(faulty.files.at(name).bytes == file.bytes);
  }
  return 0;
}
