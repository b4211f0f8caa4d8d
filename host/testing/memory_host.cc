#include "host/testing/memory_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/host_children.h"
#include "host/host_memory.h"
#include "host/host_process.h"
#include "host/host_signals.h"
#include "runtime/common/text_layer.h"
#include "runtime/runtime.h"

namespace memory {
namespace {

constexpr int kFirstHandle = 5;  // after the standard handles and the two DOS holds
constexpr const char* kTemporarySuffix = ".grenlix-1.tmp";

struct Handle {
  std::string name;
  size_t position = 0;
  bool writing = false;
};

struct Replacement {
  std::string given;
  std::string final_name;  // empty for a name that only goes with the process
  std::string temporary;
  int fd;
  bool may_replace;
};

World* world = nullptr;
std::map<int, Handle> handles;
std::vector<Replacement> replacements;
std::vector<std::unique_ptr<char[]>> taken_memory;

bool IsStandard(int fd) { return fd >= 0 && fd <= 2; }

// Counts a call and tells the fault it meets, if any; a file due to appear
// before it appears first.
host::Fault Meet(Operation operation, const std::string& name, uint32_t size = 0) {
  const int64_t n = ++world->counts[static_cast<int>(operation)];
  world->calls.push_back({operation, name, size});
  for (const Appearance& a : world->appearances) {
    if (a.before == operation && a.at == n) world->files[a.name] = File{a.bytes};
  }
  for (const InjectedFault& f : world->failures) {
    if (f.operation == operation && f.at == n) {
      world->fault_met = true;
      return f.fault;
    }
  }
  return host::Fault::kNone;
}

// Whether a file lies in `folder` ("" is the current one, where every name
// without a "/" lies).
bool IsFolder(const std::string& folder) {
  if (folder.empty() || folder == ".") return true;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  auto after = world->files.lower_bound(prefix);
  return after != world->files.end() && after->first.compare(0, prefix.size(), prefix) == 0;
}

host::Fault Missing(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash != std::string::npos && !IsFolder(name.substr(0, slash))
             ? host::Fault::kPathNotFound
             : host::Fault::kFileNotFound;
}

int NewHandle(const std::string& name, bool writing) {
  // The lowest number free, as the kernel gives them: a closed file's number
  // goes to the next file opened.
  int fd = kFirstHandle;
  while (handles.count(fd) != 0) ++fd;
  handles[fd] = Handle{name, 0, writing};
  return fd;
}

Handle* HandleOf(int fd) {
  auto found = handles.find(fd);
  return found == handles.end() ? nullptr : &found->second;
}

Replacement* PendingFor(int fd) {
  for (Replacement& r : replacements) {
    if (r.fd == fd && !r.final_name.empty()) return &r;
  }
  return nullptr;
}

void Drop(const Replacement& r) { world->files.erase(r.temporary); }

std::string refused_link;

// The protected-links rule over the world's links, as Resolve follows them.
host::Fault RefuseForeignLinks(std::string name) {
  refused_link.clear();
  for (int hops = 0; hops < 8; ++hops) {
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    auto link = world->links.find(name);
    if (link == world->links.end()) break;
    if (world->foreign_links.count(name) != 0) {
      refused_link = name;
      return host::Fault::kAccessDenied;
    }
    name = link->second;
  }
  return host::Fault::kNone;
}

}  // namespace

World::World() {
  files[kStandardInput];
  files[kStandardOutput].kind = FileKind::kPipe;
  files[kStandardError].kind = FileKind::kPipe;
}

const std::string& World::Bytes(const std::string& name) const {
  static const std::string kNone;
  auto found = files.find(name);
  return found == files.end() ? kNone : found->second.bytes;
}

std::vector<std::string> World::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : files) {
    if (entry.first[0] != '<') names.push_back(entry.first);
  }
  return names;
}

std::vector<World::Call> World::CallsOf(Operation operation) const {
  std::vector<Call> found;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
               [&](const Call& c) { return c.operation == operation; });
  return found;
}

std::string Resolve(const World& w, std::string name) {
  for (int hops = 0; hops < 8; ++hops) {
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    auto link = w.links.find(name);
    if (link == w.links.end()) break;
    name = link->second;
  }
  return name;
}

void Use(World& w) {
  world = &w;
  handles.clear();
  handles[0] = Handle{kStandardInput, 0, false};
  handles[1] = Handle{kStandardOutput, 0, true};
  handles[2] = Handle{kStandardError, 0, true};
  replacements.clear();
}

Ending RunProgram(World& w, const std::vector<std::string>& arguments, void (*program)()) {
  Use(w);
  taken_memory.clear();  // a new process: the last one's memory went with it
  text_layer::ClearResult();
  text_layer::SetIOCheck(false);
  // A process's arguments last as long as it does: the native runtime keeps
  // argv itself, and a test may ask for the words once the run has ended.
  static std::vector<std::string> words;
  static std::vector<char*> argv;
  words = arguments;
  argv.clear();
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  try {
    StartUp(static_cast<int>(words.size()), argv.data());
    RunProtected(program);
  } catch (const Ending& ending) {
    return ending;
  }
}

}  // namespace memory

// ---------------------------------------------------------------------------
// The host layer's operations over the world.

namespace host {

using memory::Meet;
using memory::Operation;
using memory::world;

const char* RefusedLink() { return memory::refused_link.c_str(); }

Fault OpenExisting(const char* name, bool for_writing, int* fd) {
  const std::string file = memory::Resolve(*world, name);
  Fault fault = Meet(Operation::kOpen, file);
  if (fault == Fault::kNone && for_writing) fault = memory::RefuseForeignLinks(name);
  if (fault != Fault::kNone) return fault;
  auto found = world->files.find(file);
  if (found == world->files.end()) return memory::Missing(file);
  if (for_writing && found->second.read_only) return Fault::kAccessDenied;
  *fd = memory::NewHandle(file, false);
  return Fault::kNone;
}

Fault OpenForQuery(const char* name, int* fd) { return OpenExisting(name, false, fd); }

Fault CreateFile(const char* name, CreateMode mode, int* fd) {
  const std::string file = memory::Resolve(*world, name);
  Fault fault = Meet(Operation::kCreate, file);
  if (fault == Fault::kNone) fault = memory::RefuseForeignLinks(name);
  if (fault != Fault::kNone) return fault;
  if (file.empty() || file.find('/') != std::string::npos) return Fault::kPathNotFound;
  auto found = world->files.find(file);
  if (found != world->files.end()) {
    if (found->second.read_only) return Fault::kAccessDenied;
    if (mode == CreateMode::kKeepExisting) return Fault::kFileExists;
    if (found->second.kind == memory::FileKind::kRegular) found->second.bytes.clear();
  } else {
    world->files[file] = memory::File{};
  }
  *fd = memory::NewHandle(file, true);
  return Fault::kNone;
}

Fault CreateReplacement(const char* name, CreateMode mode, int* fd) {
  const std::string file = memory::Resolve(*world, name);
  auto found = world->files.find(file);
  if (found != world->files.end() && found->second.kind != memory::FileKind::kRegular) {
    return CreateFile(name, mode, fd);  // nothing to replace
  }
  Fault fault = Meet(Operation::kCreate, file);
  if (fault == Fault::kNone) fault = memory::RefuseForeignLinks(name);
  if (fault != Fault::kNone) return fault;
  if (file.empty() || file.find('/') != std::string::npos) return Fault::kPathNotFound;
  if (found != world->files.end()) {
    if (found->second.read_only) return Fault::kAccessDenied;
    if (mode == CreateMode::kKeepExisting) return Fault::kFileExists;
  }
  const std::string temporary = file + memory::kTemporarySuffix;
  world->files[temporary] = memory::File{};
  *fd = memory::NewHandle(temporary, true);
  memory::replacements.push_back({name, file, temporary, *fd, mode == CreateMode::kReplace});
  return Fault::kNone;
}

// In memory the bytes are all there is: writing them costs what comparing does.
Fault CreateReplacementUnlessSame(const char* name, CreateMode mode, int* fd) {
  return CreateReplacement(name, mode, fd);
}

// The world's unnamed files are named "<temporary N>" and go when closed.
Fault CreateUnnamedTemporary(int* fd) {
  static int made = 0;
  const std::string name = "<temporary " + std::to_string(++made) + ">";
  Fault fault = Meet(Operation::kCreate, name);
  if (fault != Fault::kNone) return fault;
  world->files[name] = memory::File{};
  *fd = memory::NewHandle(name, true);
  return Fault::kNone;
}

const char* TemporaryFolder() { return "/tmp"; }

Fault CreateStandardOutputCopy(int* fd) {
  Fault fault = Meet(Operation::kCreate, memory::kStandardOutputCopy);
  if (fault != Fault::kNone) return fault;
  world->files[memory::kStandardOutputCopy] = memory::File{};
  *fd = memory::NewHandle(memory::kStandardOutputCopy, true);
  return Fault::kNone;
}

Fault Sync(int fd) {
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr) return Fault::kInvalidHandle;
  return Meet(Operation::kSync, handle->name);
}

Fault Commit(int fd) {
  memory::Handle* copy = memory::HandleOf(fd);
  if (copy != nullptr && copy->name == memory::kStandardOutputCopy) {
    const std::string bytes = world->files[memory::kStandardOutputCopy].bytes;
    memory::File& out = world->files[memory::kStandardOutput];
    const size_t before = out.bytes.size();
    uint32_t written = 0;
    const Fault fault = Write(1, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    // A regular file gets its length back when the copy fails part-way.
    if (fault != Fault::kNone && out.kind == memory::FileKind::kRegular) out.bytes.resize(before);
    return fault;
  }
  memory::Replacement* record = memory::PendingFor(fd);
  if (record == nullptr) return Fault::kNone;
  Fault fault = Sync(fd);
  if (fault != Fault::kNone) return fault;
  fault = Meet(Operation::kPlace, record->final_name);
  if (fault != Fault::kNone) return fault;
  if (!record->may_replace && world->files.count(record->final_name) != 0)
    return Fault::kFileExists;
  world->files[record->final_name] = world->files[record->temporary];
  world->files.erase(record->temporary);
  memory::handles[fd].name = record->final_name;
  memory::replacements.erase(memory::replacements.begin() + (record - memory::replacements.data()));
  return Fault::kNone;
}

Fault CommitUnlessSame(int fd, bool* unchanged) {
  *unchanged = false;
  memory::Replacement* record = memory::PendingFor(fd);
  if (record != nullptr && record->may_replace && world->files.count(record->final_name) != 0 &&
      world->files[record->final_name].bytes == world->files[record->temporary].bytes) {
    Fault fault = Sync(fd);
    if (fault != Fault::kNone) return fault;
    memory::Drop(*record);
    memory::replacements.erase(memory::replacements.begin() +
                               (record - memory::replacements.data()));
    *unchanged = true;
    return Fault::kNone;
  }
  return Commit(fd);
}

void AbandonReplacements() {
  for (const memory::Replacement& r : memory::replacements) memory::Drop(r);
  memory::replacements.clear();
}

Fault CreateTemporary(const char* name, int* fd) {
  const std::string file = memory::Resolve(*world, name);
  Fault fault = Meet(Operation::kCreate, file);
  if (fault != Fault::kNone) return fault;
  if (file.empty() || file.find('/') != std::string::npos) return Fault::kPathNotFound;
  if (world->files.count(file) != 0) return Fault::kFileExists;
  world->files[file] = memory::File{};
  *fd = memory::NewHandle(file, true);
  memory::replacements.push_back({name, "", file, *fd, false});
  return Fault::kNone;
}

// The world keeps no links between regular files: the second name gets a copy,
// which is the same while nobody writes the file.
Fault LinkTemporary(const char* existing, const char* name) {
  const std::string source = memory::Resolve(*world, existing);
  const std::string file = memory::Resolve(*world, name);
  Fault fault = Meet(Operation::kPlace, file);
  if (fault == Fault::kNone) fault = memory::RefuseForeignLinks(existing);
  if (fault != Fault::kNone) return fault;
  auto found = world->files.find(source);
  if (found == world->files.end()) return memory::Missing(source);
  if (world->files.count(file) != 0) return Fault::kFileExists;
  world->files[file] = found->second;
  memory::replacements.push_back({name, "", file, -1, false});
  return Fault::kNone;
}

Fault Read(int fd, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr) return Fault::kInvalidHandle;
  Fault fault = Meet(Operation::kRead, handle->name, size);
  if (fault != Fault::kNone) {
    world->read_fault_met = true;
    return fault;
  }
  const std::string& bytes = world->files[handle->name].bytes;
  if (!memory::IsStandard(fd) && handle->position >= world->read_fails_at) {
    world->fault_met = world->read_fault_met = true;
    return Fault::kReadFault;
  }
  size_t n = size;
  if (world->read_piece != 0) n = std::min<size_t>(n, world->read_piece);
  if (!memory::IsStandard(fd)) n = std::min(n, world->read_fails_at - handle->position);
  n = std::min(n, bytes.size() - std::min(bytes.size(), handle->position));
  std::memcpy(buffer, bytes.data() + handle->position, n);
  handle->position += n;
  *got = static_cast<uint32_t>(n);
  return Fault::kNone;
}

// A full disk takes what fits and answers with the count; a device that takes
// nothing is a full device.
Fault Write(int fd, const void* bytes, uint32_t size, uint32_t* written) {
  *written = 0;
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr) return Fault::kInvalidHandle;
  Fault fault = Meet(Operation::kWrite, handle->name, size);
  if (fault != Fault::kNone) return fault;
  memory::File& file = world->files[handle->name];
  if (file.kind == memory::FileKind::kFullDevice) return Fault::kDeviceFull;
  if (!memory::IsStandard(fd) && file.kind != memory::FileKind::kRegular) {
    *written = size;
    return Fault::kNone;
  }
  // Standard error is a pipe that takes everything; a full disk is no reason
  // for it to refuse the message that tells of it.
  const size_t used = fd == 1 ? file.bytes.size() : world->disk_used;
  const size_t space = fd == 1   ? world->stdout_space
                       : fd == 2 ? memory::kUnlimited
                                 : world->disk_space;
  const size_t room = space > used ? space - used : 0;
  const size_t n = std::min<size_t>(size, room);
  file.bytes.append(static_cast<const char*>(bytes), n);
  if (!memory::IsStandard(fd)) world->disk_used += n;
  *written = static_cast<uint32_t>(n);
  if (n == size) return Fault::kNone;
  world->fault_met = true;
  if (fd != 1) world->disk_full_met = true;
  return Fault::kDiskFull;
}

Fault Close(int fd) {
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr) return Fault::kInvalidHandle;
  Fault fault = Meet(Operation::kClose, handle->name);
  // A file closed uncommitted is found by its name only, as on this system: its
  // number goes to the next file opened.
  if (memory::Replacement* record = memory::PendingFor(fd)) record->fd = -1;
  if (handle->name == memory::kStandardOutputCopy || handle->name.rfind("<temporary ", 0) == 0)
    world->files.erase(handle->name);
  memory::handles.erase(fd);
  return fault;
}

// A new file that cannot be dropped now stays pending, as in the real host layer.
Fault Delete(const char* name) {
  const std::string file = memory::Resolve(*world, name);
  Fault fault = Meet(Operation::kDelete, file);
  for (auto r = memory::replacements.begin(); r != memory::replacements.end(); ++r) {
    if (r->given == name) {
      if (fault == Fault::kNone) {
        memory::Drop(*r);
        memory::replacements.erase(r);
      }
      return Fault::kNone;
    }
  }
  if (fault == Fault::kNone) fault = memory::RefuseForeignLinks(name);
  if (fault != Fault::kNone) return fault;
  auto found = world->files.find(file);
  if (found == world->files.end()) return memory::Missing(file);
  if (found->second.read_only || found->second.kind != memory::FileKind::kRegular)
    return Fault::kAccessDenied;
  world->files.erase(found);
  return Fault::kNone;
}

Fault Rename(const char* from, const char* to, bool replace) {
  const std::string source = memory::Resolve(*world, from);
  const std::string target = memory::Resolve(*world, to);
  Fault fault = Meet(Operation::kPlace, target);
  if (fault == Fault::kNone) fault = memory::RefuseForeignLinks(to);
  if (fault != Fault::kNone) return fault;
  if (world->files.count(source) == 0) return memory::Missing(source);
  auto found = world->files.find(target);
  if (found != world->files.end()) {
    if (!replace) return Fault::kFileExists;
    if (found->second.read_only) return Fault::kAccessDenied;
    for (const auto& open : memory::handles) {
      if (open.second.name == target && !open.second.writing) return Fault::kSharingViolation;
    }
  }
  world->files[target] = world->files[source];
  world->files.erase(source);
  for (auto r = memory::replacements.begin(); r != memory::replacements.end(); ++r) {
    if (r->final_name.empty() && r->given == from) {
      memory::replacements.erase(r);
      break;
    }
  }
  return Fault::kNone;
}

namespace {

FileStatus StatusOfFile(const memory::File& file) {
  FileStatus status;
  switch (file.kind) {
    case memory::FileKind::kRegular: status.type = FileType::kRegular; break;
    case memory::FileKind::kPipe: status.type = FileType::kPipe; break;
    case memory::FileKind::kDevice:
    case memory::FileKind::kFullDevice: status.type = FileType::kCharacterDevice; break;
  }
  status.size = file.bytes.size();
  status.modified_seconds = file.modified_seconds;
  status.device = 1;
  status.index = std::hash<const memory::File*>()(&file);
  return status;
}

}  // namespace

Fault StatusOf(const char* name, FileStatus* status) {
  const std::string file = memory::Resolve(*world, name);
  auto found = world->files.find(file);
  if (found != world->files.end()) {
    *status = StatusOfFile(found->second);
  } else if (memory::IsFolder(file)) {
    *status = FileStatus();
    status->type = FileType::kFolder;
  } else {
    return memory::Missing(file);
  }
  return Fault::kNone;
}

Fault StatusOfOpen(int fd, FileStatus* status) {
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr) return Fault::kInvalidHandle;
  *status = StatusOfFile(world->files[handle->name]);
  return Fault::kNone;
}

Fault ListFolder(const char* folder, void (*take)(const char* name, void* data), void* data) {
  std::string prefix = memory::Resolve(*world, folder);
  if (prefix == ".") prefix.clear();
  if (!memory::IsFolder(prefix)) return memory::Missing(prefix);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  std::vector<std::string> names;
  for (const auto& entry : world->files) {
    const std::string& name = entry.first;
    if (name[0] == '<' || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    if (rest.find('/') == std::string::npos) names.push_back(rest);
  }
  for (const std::string& name : names) take(name.c_str(), data);
  return Fault::kNone;
}

Fault ReadAt(int fd, uint64_t offset, void* buffer, uint32_t size, uint32_t* got) {
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr) return Fault::kInvalidHandle;
  const size_t kept = handle->position;
  handle->position = offset;
  Fault fault = Read(fd, buffer, size, got);
  handle->position = kept;
  return fault;
}

Fault Seek(int fd, int64_t offset, int whence, uint64_t* at) {
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr) return Fault::kInvalidHandle;
  const int64_t base = whence == 0 ? 0
                       : whence == 1
                           ? static_cast<int64_t>(handle->position)
                           : static_cast<int64_t>(world->files[handle->name].bytes.size());
  if (base + offset < 0) return Fault::kGeneral;
  handle->position = static_cast<size_t>(base + offset);
  *at = handle->position;
  return Fault::kNone;
}

FileKind KindOf(int fd) {
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr) return FileKind::kDisk;
  switch (world->files[handle->name].kind) {
    case memory::FileKind::kRegular: return FileKind::kDisk;
    case memory::FileKind::kPipe: return FileKind::kPipe;
    case memory::FileKind::kDevice:
    case memory::FileKind::kFullDevice: return FileKind::kCharacterDevice;
  }
  return FileKind::kDisk;
}

bool IsTerminal(int) { return false; }
bool TerminalSize(int, int*, int*) { return false; }

bool SameFile(int fd, const char* name) {
  memory::Handle* handle = memory::HandleOf(fd);
  const std::string file = memory::Resolve(*world, name);
  return handle != nullptr && world->files.count(file) != 0 && handle->name == file;
}

bool FileIdentity(int fd, uint64_t* device, uint64_t* index) {
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr) return false;
  *device = 1;
  *index = std::hash<std::string>()(handle->name);
  return true;
}

bool FinalPath(int fd, char* path, size_t size) {
  memory::Handle* handle = memory::HandleOf(fd);
  if (handle == nullptr || handle->name.size() + 1 > size) return false;
  std::memcpy(path, handle->name.c_str(), handle->name.size() + 1);
  return true;
}

// The world's folders are only parts of names: a folder held is the folder
// part of the name its links lead to, kept under a number of its own, and
// the path handed back is that name.
namespace {
constexpr int kFirstHeldFolder = 1 << 20;
std::vector<std::string> held_folders;
}  // namespace

Fault HoldFolderOf(const char* name, char* path, size_t size, int* held) {
  const Fault fault = memory::RefuseForeignLinks(name);
  if (fault != Fault::kNone) return fault;
  const std::string file = memory::Resolve(*world, name);
  if (file.size() + 1 > size) return Fault::kBadName;
  std::memcpy(path, file.c_str(), file.size() + 1);
  held_folders.push_back(file.substr(0, file.rfind('/') + 1));
  *held = kFirstHeldFolder + static_cast<int>(held_folders.size()) - 1;
  return Fault::kNone;
}

void ReleaseFolder(int) {}

Fault PlaceNewFile(int held, const char* entry, const void* bytes, size_t size) {
  const size_t at = static_cast<size_t>(held - kFirstHeldFolder);
  if (held < kFirstHeldFolder || at >= held_folders.size()) return Fault::kInvalidHandle;
  const std::string file = held_folders[at] + entry;
  if (world->files.count(file) != 0) return Fault::kFileExists;
  world->files[file].bytes.assign(static_cast<const char*>(bytes), size);
  return Fault::kNone;
}

void FinishAllWrites() {}

SystemCalls& SystemCallsForTests() {
  static SystemCalls unused = {};
  return unused;
}

// ---------------------------------------------------------------------------
// The process: no signal reaches an in-process run, and its ending comes back.

void PrepareProcess() {}

void ExitProcess(int status) {
  AbandonReplacements();
  world->open_at_ending = 0;
  for (const auto& open : memory::handles) {
    if (open.first > 2) ++world->open_at_ending;
  }
  throw memory::Ending{status};
}

uint32_t ProcessId() { return 1; }

bool ClosedAtStart(int) { return false; }

// No outside program is installed in the world.
bool FindProgram(const char*, std::string*) { return false; }
Fault StartChild(const char*, char* const*, int, Child*) { return Fault::kFileNotFound; }
Fault ReadChild(const Child&, void*, uint32_t, uint32_t* got, int) {
  *got = 0;
  return Fault::kInvalidHandle;
}
Fault EndChild(Child*, bool, int, int* status) {
  *status = -1;
  return Fault::kNone;
}
void StopChildren() {}

void* TakeMemory(size_t size) {
  if (Meet(Operation::kMemory, "") != Fault::kNone) return nullptr;
  memory::taken_memory.emplace_back(new char[size]());
  return memory::taken_memory.back().get();
}

void ClaimSignal(int, SignalRoutine, unsigned) {}
void ReleaseSignal(int) {}
bool SignalIgnored(int) { return false; }
void EndBySignal(int signal) { ExitProcess(128 + signal); }

}  // namespace host
