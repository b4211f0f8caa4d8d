// What the native edition asks of files before and while it reads a list:
// what a name is, what a folder holds, bytes at a place, and a regular file
// read through a mapping instead of a copy.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "runtime/host/host_files.h"
#include "runtime/host/host_files_inside.h"

namespace host {
namespace {

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kFolder;
  if (S_ISCHR(mode)) return FileType::kCharacterDevice;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileType::kPipe;
  return FileType::kOther;
}

void Describe(const struct stat& info, FileStatus* status) {
  status->type = TypeOf(info.st_mode);
  status->size = static_cast<uint64_t>(info.st_size);
  status->modified_seconds = info.st_mtim.tv_sec;
  status->modified_nanoseconds = static_cast<int32_t>(info.st_mtim.tv_nsec);
}

// The mappings handed out. A file cut short while it is mapped makes the
// system raise SIGBUS at the first byte read past its new end: the routine
// below puts a page of zeros there and marks the mapping failed, so that the
// reader finishes its pass and is told, instead of the process ending with
// its replacement files left behind.
struct Mapping {
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> failed{false};
};
constexpr int kMappings = 8;
Mapping mappings[kMappings];
struct sigaction before_mappings;
bool bus_error_claimed = false;
uintptr_t page_size = 4096;

void OnBusError(int, siginfo_t* info, void*) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Mapping& mapping : mappings) {
    if (at < mapping.start.load() || at >= mapping.end.load()) continue;
    void* page = reinterpret_cast<void*>(at & ~(page_size - 1));
    if (mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      mapping.failed.store(true);
      return;
    }
  }
  // Not ours: the fault comes again under the disposition the process had.
  sigaction(SIGBUS, &before_mappings, nullptr);
}

void ClaimBusError() {
  if (bus_error_claimed) return;
  page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &before_mappings) == 0) bus_error_claimed = true;
}

Mapping* MappingAt(const uint8_t* bytes) {
  for (Mapping& mapping : mappings)
    if (mapping.start.load() == reinterpret_cast<uintptr_t>(bytes)) return &mapping;
  return nullptr;
}

}  // namespace

Fault StatusOf(const char* name, FileStatus* status) {
  struct stat info;
  if (stat(name, &info) != 0) return FromErrno(errno, name, false);
  Describe(info, status);
  return Fault::kNone;
}

Fault StatusOfOpen(int fd, FileStatus* status) {
  struct stat info;
  if (fstat(fd, &info) != 0) return FromErrno(errno, nullptr, false);
  Describe(info, status);
  return Fault::kNone;
}

Fault ListFolder(const char* folder, void (*take)(const char* name, void* data), void* data) {
  DIR* directory = opendir(folder[0] == '\0' ? "." : folder);
  if (directory == nullptr) return FromErrno(errno, folder, false);
  while (const struct dirent* entry = readdir(directory)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    take(name, data);
  }
  closedir(directory);
  return Fault::kNone;
}

Fault ReadAt(int fd, uint64_t offset, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  ssize_t n;
  do n = pread(fd, buffer, size, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  if (n < 0) return FromErrno(errno, nullptr, false);
  *got = static_cast<uint32_t>(n);
  return Fault::kNone;
}

Fault Seek(int fd, int64_t offset, int whence, uint64_t* at) {
  const off_t moved = lseek(fd, static_cast<off_t>(offset), whence);
  if (moved < 0) return FromErrno(errno, nullptr, false);
  DropReadAhead(fd);
  *at = static_cast<uint64_t>(moved);
  return Fault::kNone;
}

Fault MapForReading(int fd, const uint8_t** bytes, uint64_t* size) {
  *bytes = nullptr;
  *size = 0;
  struct stat info;
  if (fstat(fd, &info) != 0) return FromErrno(errno, nullptr, false);
  if (!S_ISREG(info.st_mode)) return FromErrno(ENODEV, nullptr, false);
  if (info.st_size == 0) return Fault::kNone;
  Mapping* free_slot = MappingAt(nullptr);
  if (free_slot == nullptr) return FromErrno(EMFILE, nullptr, false);
  ClaimBusError();
  const size_t length = static_cast<size_t>(info.st_size);
  void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return FromErrno(errno, nullptr, false);
  madvise(mapped, length, MADV_SEQUENTIAL);
  free_slot->failed.store(false);
  free_slot->end.store(reinterpret_cast<uintptr_t>(mapped) + length);
  free_slot->start.store(reinterpret_cast<uintptr_t>(mapped));
  *bytes = static_cast<const uint8_t*>(mapped);
  *size = length;
  return Fault::kNone;
}

bool MappingFailed(const uint8_t* bytes) {
  const Mapping* mapping = bytes != nullptr ? MappingAt(bytes) : nullptr;
  return mapping != nullptr && mapping->failed.load();
}

void Unmap(const uint8_t* bytes, uint64_t size) {
  if (bytes == nullptr) return;
  if (Mapping* mapping = MappingAt(bytes)) {
    mapping->start.store(0);
    mapping->end.store(0);
  }
  munmap(const_cast<uint8_t*>(bytes), static_cast<size_t>(size));
}

}  // namespace host
