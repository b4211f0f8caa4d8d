// What the native edition asks of files before and while it reads a list:
// what a name is, what a folder holds, bytes at a place, a position moved.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "host/host_files.h"
#include "host/host_files_inside.h"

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
  status->device = info.st_dev;
  status->index = info.st_ino;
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

}  // namespace host
