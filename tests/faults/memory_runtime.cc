#include "tests/faults/memory_runtime.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "runtime/runtime.h"
#include "runtime/target_policies.h"

namespace memory {
namespace {

constexpr intptr_t kStandardInput = 0;
constexpr intptr_t kStandardOutput = 1;
constexpr int kNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kReadFault = 30;
constexpr int kDiskFull = 112;  // Windows; DOS and OS/2 report a short write instead
constexpr int kRaisedFailure = 217;

struct OpenFile {
  std::string name;
  size_t position = 0;
};

World* world = nullptr;
Target target = Target::kDos;
TextTarget text_target;
std::map<intptr_t, OpenFile> handles;
intptr_t next_handle = 10;
size_t disk_used = 0;
std::string arguments;

bool Windows() { return target == Target::kWin32; }

int OpenExisting(const char* name, intptr_t* handle) {
  std::string file = Resolve(*world, name);
  if (file.find('/') != std::string::npos) return kPathNotFound;
  auto found = world->files.find(file);
  if (found == world->files.end()) return kNotFound;
  // Windows opens for reading with read and write access.
  if (Windows() && found->second.read_only) return kAccessDenied;
  *handle = next_handle++;
  handles[*handle] = {file, 0};
  return 0;
}

int Create(const char* name, ExistingFile, intptr_t* handle) {
  std::string file = Resolve(*world, name);
  if (file.empty() || file.find('/') != std::string::npos) return kPathNotFound;
  auto found = world->files.find(file);
  if (found != world->files.end() && found->second.read_only) return kAccessDenied;
  world->files[file] = File{};
  *handle = next_handle++;
  handles[*handle] = {file, 0};
  return 0;
}

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  if (handle == kStandardInput) return 0;
  auto open = handles.find(handle);
  if (open == handles.end()) return kInvalidHandle;
  const std::string& bytes = world->files[open->second.name].bytes;
  size_t& position = open->second.position;
  const Faults& faults = world->faults;
  if (position >= faults.read_fails_at) {
    world->read_fault_met = true;
    return kReadFault;
  }
  size_t n = size;
  if (faults.read_chunk != 0) n = std::min<size_t>(n, faults.read_chunk);
  n = std::min(n, faults.read_fails_at - position);
  n = std::min(n, bytes.size() - std::min(bytes.size(), position));
  std::memcpy(buffer, bytes.data() + position, n);
  position += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}

// Standard output: Windows' console writer takes everything and never reports
// a failure; on DOS and OS/2 it is a disk file that reports a short write.
int WriteStandardOutput(const uint8_t* bytes, uint32_t size, uint32_t* written) {
  size_t space = world->faults.stdout_space;
  size_t room = space > world->stdout_bytes.size() ? space - world->stdout_bytes.size() : 0;
  size_t n = std::min<size_t>(size, room);
  world->stdout_bytes.append(reinterpret_cast<const char*>(bytes), n);
  if (n < size) world->stdout_full_met = true;
  *written = Windows() ? size : static_cast<uint32_t>(n);
  return 0;
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  *written = 0;
  if (handle == kStandardOutput) return WriteStandardOutput(bytes, size, written);
  auto open = handles.find(handle);
  if (open == handles.end()) return kInvalidHandle;
  size_t space = world->faults.disk_space;
  size_t room = space > disk_used ? space - disk_used : 0;
  size_t n = std::min<size_t>(size, room);
  world->files[open->second.name].bytes.append(reinterpret_cast<const char*>(bytes), n);
  disk_used += n;
  *written = static_cast<uint32_t>(n);
  if (n == size) return 0;
  world->disk_full_met = true;
  return Windows() ? kDiskFull : 0;
}

int Commit(intptr_t) { return 0; }

int Close(intptr_t handle) { return handles.erase(handle) == 1 ? 0 : kInvalidHandle; }

// Deleting by a link's name removes the link, as a host does.
int Erase(const char* name) {
  std::string spelled = name;
  while (spelled.rfind("./", 0) == 0) spelled.erase(0, 2);
  if (world->links.erase(spelled) == 1) return 0;
  auto found = world->files.find(spelled);
  if (found == world->files.end()) return kNotFound;
  if (found->second.read_only) return kAccessDenied;
  world->files.erase(found);
  return 0;
}

bool NeedsLineFlush(intptr_t) { return false; }
bool IsKeptOpen(intptr_t handle) { return handle <= 2; }

bool SameFile(intptr_t handle, const char* name) {
  auto open = handles.find(handle);
  return open != handles.end() && world->files.count(Resolve(*world, name)) == 1 &&
         open->second.name == Resolve(*world, name);
}

[[noreturn]] void RaiseChecked(int, CheckedFailure) { throw Ending{kRaisedFailure, true}; }

uint8_t* TakeBuffer(uint32_t size) {
  ++world->buffers_out;
  return new uint8_t[size];
}

void GiveBackBuffer(uint8_t* buffer) {
  --world->buffers_out;
  delete[] buffer;
}

// The text policy and the word rules of each target's runtime.
struct TargetRules {
  const TextPolicy& text;
  const WordRules& words;
};

TargetRules RulesOf(Target t) {
  switch (t) {
    case Target::kDos: return {kDosTextPolicy, kDosWordRules};
    case Target::kOs2: return {kOs2TextPolicy, kOs2WordRules};
    case Target::kWin32: break;
  }
  return {kWin32TextPolicy, kWin32WordRules};
}

// What the target's system hands over: the DOS command tail holds 127
// characters; OS/2's argument string and the Windows command line end at a
// zero byte, and the Windows one starts with the program's name.
std::string_view ArgumentText() {
  std::string_view text = arguments;
  if (target == Target::kDos) return text.substr(0, 127);
  return text.substr(0, text.find('\0'));
}

// The part of every ending that the tests look at: the standard files closed
// (DOS, OS/2) or the termination line (Windows), and what was left open.
void CloseAtEnding(int status) {
  if (Windows()) {
    if (status != 0) {
      std::string line = "Morvane Runtime error " + std::to_string(status) + "\r\n";
      uint32_t written = 0;
      WriteStandardOutput(reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint32_t>(line.size()),
                          &written);
    }
  } else {
    textio::ClearResult();
    textio::Close(text_target, StandardInput);
    textio::Close(text_target, StandardOutput);
  }
  world->open_handles = static_cast<int>(handles.size());
}

}  // namespace

std::string Resolve(const World& w, std::string_view name) {
  std::string resolved(name);
  for (int hops = 0; hops < 8; ++hops) {
    while (resolved.rfind("./", 0) == 0) resolved.erase(0, 2);
    auto link = w.links.find(resolved);
    if (link == w.links.end()) break;
    resolved = link->second;
  }
  return resolved;
}

const TextTarget& TargetFor(Target t, World& w) {
  world = &w;
  target = t;
  text_target = {RulesOf(t).text,
                 {OpenExisting, Create, Read, Write, Commit, Close, Erase, NeedsLineFlush, IsKeptOpen, SameFile,
                  t == Target::kWin32 ? RaiseChecked : nullptr, t == Target::kWin32 ? TakeBuffer : nullptr,
                  t == Target::kWin32 ? GiveBackBuffer : nullptr}};
  handles.clear();
  disk_used = 0;
  textio::ClearResult();
  textio::SetIOCheck(false);
  return text_target;
}

Ending Run(Target t, World& w, std::string_view argument_text) {
  const TextTarget& tt = TargetFor(t, w);
  arguments = t == Target::kWin32 && !argument_text.empty() ? " " + std::string(argument_text)
                                                            : std::string(argument_text);
  StandardInput = TextFile{};
  StandardOutput = TextFile{};
  textio::OpenStandard(tt, StandardInput, FileState::kReading, kStandardInput);
  textio::OpenStandard(tt, StandardOutput, FileState::kWriting, kStandardOutput);
  textio::SetIOCheck(t == Target::kWin32);
  try {
    RunDriver();
  } catch (const memory::Ending& ending) {
    return ending;
  }
}

}  // namespace memory

// ---------------------------------------------------------------------------
// The runtime interface's start-up, words and endings for the in-memory target.

const TextTarget& ThisTarget() { return memory::text_target; }

void StartUp(int, char**) {}

int ArgumentCount() { return CountWords(memory::ArgumentText(), memory::RulesOf(memory::target).words); }
ShortText ArgumentWord(int i) { return WordAt(memory::ArgumentText(), i, memory::RulesOf(memory::target).words); }

void CheckIO() {
  if (memory::target != memory::Target::kWin32 && textio::PeekResult() != 0) {
    EndWithFailure(textio::PeekResult(), nullptr);
  }
}

void EndProgram(int status) {
  memory::CloseAtEnding(status);
  throw memory::Ending{status, false};
}

void EndWithFailure(int code, const void*) {
  memory::CloseAtEnding(code);
  throw memory::Ending{code, true};
}
