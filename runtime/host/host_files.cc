#include "runtime/host/host_files.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>

namespace host {
namespace {

// Read-ahead, and write-behind below, for the first handles: enough for the
// files a run has open.
constexpr int kCachedHandles = 16;
constexpr uint32_t kReadAhead = 64 * 1024;

struct ReadCache {
  uint32_t start = 0;
  uint32_t end = 0;
  uint8_t bytes[kReadAhead];
};
ReadCache read_caches[kCachedHandles];

bool Cached(int fd) { return fd >= 0 && fd < kCachedHandles; }

void DropCache(int fd) {
  if (Cached(fd)) read_caches[fd].start = read_caches[fd].end = 0;
}

bool ParentExists(const char* name) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) return true;
  if (slash == name) return true;
  char parent[4096];
  size_t length = static_cast<size_t>(slash - name);
  if (length >= sizeof parent) return false;
  std::memcpy(parent, name, length);
  parent[length] = '\0';
  struct stat info;
  return stat(parent, &info) == 0 && S_ISDIR(info.st_mode);
}

Fault FromErrno(int error, const char* name, bool writing) {
  switch (error) {
    case ENOENT:
      return name != nullptr && !ParentExists(name) ? Fault::kPathNotFound : Fault::kFileNotFound;
    case ENOTDIR:
      return Fault::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return Fault::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return Fault::kTooManyOpen;
    case ENAMETOOLONG:
    case ELOOP:
      return Fault::kBadName;
    case EROFS:
      return Fault::kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return Fault::kNotReady;
    case EIO:
      return writing ? Fault::kWriteFault : Fault::kReadFault;
    case EPIPE:
      return Fault::kBrokenPipe;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return Fault::kDiskFull;
    case EBADF:
      return Fault::kInvalidHandle;
    default:
      return Fault::kGeneral;
  }
}

bool ReadOnlyAttribute(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Write-behind for the disk files the program creates, the platform's own
// buffering as the read-ahead is. Room on the disk is reserved before a piece
// is taken in, so that a full disk is still told by the write that meets it,
// with the count that reached the file: where the room cannot be had, what
// waits is written out and the file is written straight from then on.
constexpr uint32_t kWriteBehind = 64 * 1024;

struct WriteCache {
  bool on = false;
  uint32_t used = 0;
  off_t offset = 0;    // where the waiting bytes go in the file
  off_t reserved = 0;  // the file's room on the disk is reserved up to here
  off_t asked = 0;     // and was asked for up to here (a refusal may leave some)
  uint8_t bytes[kWriteBehind];
};
WriteCache write_caches[kCachedHandles];

WriteCache* WriteCacheOf(int fd) { return Cached(fd) ? &write_caches[fd] : nullptr; }

void StartWriteCache(int fd, bool disk_file) {
  WriteCache* cache = WriteCacheOf(fd);
  if (cache == nullptr) return;
  cache->on = disk_file;
  cache->used = 0;
  cache->offset = 0;
  cache->reserved = 0;
  cache->asked = 0;
}

Fault WriteThrough(int fd, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  *written = 0;
  while (*written < size) {
    ssize_t n = write(fd, bytes + *written, size - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno, nullptr, true);
    if (n == 0) return Fault::kDiskFull;
    *written += static_cast<uint32_t>(n);
  }
  return Fault::kNone;
}

// The waiting bytes are taken out before they are written, so that an ending
// that interrupts the writing never writes them twice.
Fault WriteOutWaiting(int fd, WriteCache& cache) {
  const uint32_t count = cache.used;
  cache.used = 0;
  cache.offset += count;
  uint32_t written = 0;
  return WriteThrough(fd, cache.bytes, count, &written);
}

// Room for the file up to `end`, reserved a block of the write-behind's size
// at a time but never past the process's file-size limit.
bool Reserve(int fd, WriteCache& cache, off_t end) {
  if (end <= cache.reserved) return true;
  off_t wanted = (end + kWriteBehind - 1) / kWriteBehind * kWriteBehind;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    if (static_cast<rlim_t>(end) > limit.rlim_cur) return false;
    if (static_cast<rlim_t>(wanted) > limit.rlim_cur) wanted = static_cast<off_t>(limit.rlim_cur);
  }
  cache.asked = wanted;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, cache.reserved, wanted - cache.reserved) != 0) return false;
  cache.reserved = wanted;
  return true;
}

// Writes out what waits and gives back the room reserved past the file's end.
Fault FinishWrites(int fd) {
  WriteCache* cache = WriteCacheOf(fd);
  if (cache == nullptr) return Fault::kNone;
  Fault fault = Fault::kNone;
  if (cache->asked > 0) {
    fault = WriteOutWaiting(fd, *cache);
    // Cutting the file at its own length is what gives back room reserved past
    // its end (a hole cannot be punched there on every file system).
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_size < cache->asked) ftruncate(fd, info.st_size);
  }
  StartWriteCache(fd, false);
  return fault;
}

}  // namespace

uint32_t SystemErrorCode(Fault fault) {
  switch (fault) {
    case Fault::kNone: return 0;
    case Fault::kFileNotFound: return 2;
    case Fault::kPathNotFound: return 3;
    case Fault::kTooManyOpen: return 4;
    case Fault::kAccessDenied: return 5;
    case Fault::kInvalidHandle: return 6;
    case Fault::kWriteProtected: return 19;
    case Fault::kNotReady: return 21;
    case Fault::kWriteFault: return 29;
    case Fault::kReadFault: return 30;
    case Fault::kGeneral: return 31;
    case Fault::kBrokenPipe: return 109;
    case Fault::kDiskFull: return 112;
    case Fault::kBadName: return 206;
  }
  return 31;
}

Fault OpenExisting(const char* name, bool for_writing, int* fd) {
  struct stat info;
  bool fifo = false;
  if (stat(name, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Fault::kAccessDenied;
    if (for_writing && ReadOnlyAttribute(info)) return Fault::kAccessDenied;
    fifo = S_ISFIFO(info.st_mode);
  }
  // A FIFO opened for reading and writing would be its own writer, and its
  // reads would wait for ever instead of ending: only its reading side is opened.
  int flags = (for_writing && !fifo ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int opened = open(name, flags);
  if (opened < 0) return FromErrno(errno, name, false);
  fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  DropCache(opened);
  StartWriteCache(opened, false);
  *fd = opened;
  return Fault::kNone;
}

Fault Create(const char* name, int* fd) {
  struct stat info;
  bool fifo = false;
  if (stat(name, &info) == 0) {
    if (S_ISDIR(info.st_mode) || ReadOnlyAttribute(info)) return Fault::kAccessDenied;
    fifo = S_ISFIFO(info.st_mode);
  }
  // Every target creates with read and write access, so a file that may not
  // be read is refused rather than emptied. A FIFO gets its writing side only,
  // and without waiting: one that nobody reads is refused (not ready).
  int access = fifo ? O_WRONLY : O_RDWR;
  int opened = open(name, access | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (opened < 0) return FromErrno(errno, name, true);
  fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  DropCache(opened);
  StartWriteCache(opened, fstat(opened, &info) == 0 && S_ISREG(info.st_mode));
  *fd = opened;
  return Fault::kNone;
}

Fault Read(int fd, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  if (Cached(fd)) {
    ReadCache& cache = read_caches[fd];
    if (cache.start == cache.end) {
      ssize_t n;
      do n = read(fd, cache.bytes, kReadAhead);
      while (n < 0 && errno == EINTR);
      if (n < 0) return FromErrno(errno, nullptr, false);
      cache.start = 0;
      cache.end = static_cast<uint32_t>(n);
    }
    uint32_t available = cache.end - cache.start;
    uint32_t taken = size < available ? size : available;
    std::memcpy(buffer, cache.bytes + cache.start, taken);
    cache.start += taken;
    *got = taken;
    return Fault::kNone;
  }
  ssize_t n;
  do n = read(fd, buffer, size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return FromErrno(errno, nullptr, false);
  *got = static_cast<uint32_t>(n);
  return Fault::kNone;
}

Fault Write(int fd, const void* bytes, uint32_t size, uint32_t* written) {
  *written = 0;
  WriteCache* cache = WriteCacheOf(fd);
  if (cache != nullptr && cache->on) {
    if (cache->used + size > kWriteBehind) {
      Fault fault = WriteOutWaiting(fd, *cache);
      if (fault != Fault::kNone) return fault;
    }
    if (size <= kWriteBehind) {
      if (Reserve(fd, *cache, cache->offset + cache->used + size)) {
        std::memcpy(cache->bytes + cache->used, bytes, size);
        cache->used += size;
        *written = size;
        return Fault::kNone;
      }
      cache->on = false;  // no room to be had: from now on every piece goes straight to the file
    }
    // A piece larger than the write-behind goes to the file after what waits.
    Fault fault = WriteOutWaiting(fd, *cache);
    if (fault != Fault::kNone) return fault;
    fault = WriteThrough(fd, static_cast<const uint8_t*>(bytes), size, written);
    cache->offset += *written;
    return fault;
  }
  return WriteThrough(fd, static_cast<const uint8_t*>(bytes), size, written);
}

Fault Close(int fd) {
  DropCache(fd);
  Fault waiting = FinishWrites(fd);
  if (close(fd) != 0 && errno != EINTR && waiting == Fault::kNone) return FromErrno(errno, nullptr, true);
  return waiting;
}

Fault Delete(const char* name) {
  // A symbolic link stands for the file it leads to, as it did when that file
  // was created through it: the file goes and the link stays as it was.
  char resolved[PATH_MAX];
  struct stat info;
  if (lstat(name, &info) == 0 && S_ISLNK(info.st_mode)) {
    if (realpath(name, resolved) == nullptr) return FromErrno(errno, name, true);
    name = resolved;
  }
  if (lstat(name, &info) == 0 && (S_ISDIR(info.st_mode) || ReadOnlyAttribute(info))) {
    return Fault::kAccessDenied;
  }
  if (unlink(name) != 0) return FromErrno(errno, name, true);
  return Fault::kNone;
}

FileKind KindOf(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return FileKind::kDisk;
  if (S_ISCHR(info.st_mode) || isatty(fd)) return FileKind::kCharacterDevice;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FileKind::kPipe;
  return FileKind::kDisk;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

bool TerminalSize(int fd, int* columns, int* rows) {
  struct winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

bool SameFile(int fd, const char* name) {
  struct stat open_info, named_info;
  if (fstat(fd, &open_info) != 0 || stat(name, &named_info) != 0) return false;
  return open_info.st_dev == named_info.st_dev && open_info.st_ino == named_info.st_ino;
}

bool FileIdentity(int fd, uint64_t* device, uint64_t* index) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  *device = info.st_dev;
  *index = info.st_ino;
  return true;
}

void PrepareProcess() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (int reserved = 3; reserved <= 4; ++reserved) {
    if (fcntl(reserved, F_GETFD) < 0) {
      int held = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (held >= 0 && held != reserved) {
        dup2(held, reserved);
        close(held);
      }
    }
  }
}

// The system closes every file at the end of a process: what waits to be written reaches its file.
void ExitProcess(int status) {
  for (int fd = 0; fd < kCachedHandles; ++fd) FinishWrites(fd);
  _exit(status);
}

}  // namespace host
