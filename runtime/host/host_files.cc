#include "runtime/host/host_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/host/host_files_inside.h"
#include "runtime/host/temporary_name.h"

namespace host {
namespace {

// Read-ahead, and write-behind below, for the first handles: enough for the
// files a run has open.
constexpr int kCachedHandles = 16;
constexpr uint32_t kReadAhead = 64 * 1024;

int Reserve(int fd, int mode, long offset, long length) {
  return fallocate(fd, mode, offset, length);
}

// A file that appeared meanwhile is never touched: a hard link where the file
// system has no such rename.
int RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

SystemCalls system_calls = {Reserve, fsync, rename, RenameNoReplace};

struct ReadCache {
  uint32_t start = 0;
  uint32_t end = 0;
  uint8_t bytes[kReadAhead];
};
ReadCache read_caches[kCachedHandles];

bool Cached(int fd) { return fd >= 0 && fd < kCachedHandles; }

// The folder part of a path ("" for a name without one), into `folder`.
bool FolderOf(const char* name, char* folder, size_t size) {
  const char* slash = std::strrchr(name, '/');
  size_t length = slash == nullptr ? 0 : slash == name ? 1 : static_cast<size_t>(slash - name);
  if (length >= size) return false;
  std::memcpy(folder, name, length);
  folder[length] = '\0';
  return true;
}

bool ParentExists(const char* name) {
  char parent[PATH_MAX];
  if (!FolderOf(name, parent, sizeof parent)) return false;
  if (parent[0] == '\0') return true;
  struct stat info;
  return stat(parent, &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReadOnlyAttribute(const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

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
    const int error = errno;  // before KindOf's own calls change it
    if (n < 0 && error == EINTR) continue;
    // A device that takes nothing more is not a full disk.
    if (n < 0 && error == ENOSPC && KindOf(fd) != FileKind::kDisk) return Fault::kWriteFault;
    if (n < 0) return FromErrno(error, nullptr, true);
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
bool ReserveRoom(int fd, WriteCache& cache, off_t end) {
  if (end <= cache.reserved) return true;
  off_t wanted = (end + kWriteBehind - 1) / kWriteBehind * kWriteBehind;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    if (static_cast<rlim_t>(end) > limit.rlim_cur) return false;
    if (static_cast<rlim_t>(wanted) > limit.rlim_cur) wanted = static_cast<off_t>(limit.rlim_cur);
  }
  cache.asked = wanted;
  if (system_calls.reserve(fd, FALLOC_FL_KEEP_SIZE, cache.reserved, wanted - cache.reserved) != 0)
    return false;
  cache.reserved = wanted;
  return true;
}

// Writes out what waits and gives back the room reserved past the file's end.
Fault FinishWrites(int fd) {
  WriteCache* cache = WriteCacheOf(fd);
  if (cache == nullptr) return Fault::kNone;
  Fault fault = Fault::kNone;
  if (cache->used > 0) fault = WriteOutWaiting(fd, *cache);
  if (cache->asked > 0) {
    // Cutting the file at its own length is what gives back room reserved past
    // its end (a hole cannot be punched there on every file system).
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_size < cache->asked) (void)!ftruncate(fd, info.st_size);
    cache->asked = cache->reserved = 0;
  }
  return fault;
}

// ---------------------------------------------------------------------------
// Replacements: files written under a temporary name until they are committed.
// The records are plain arrays, so that a signal routine may drop them.

constexpr int kReplacements = 8;

struct Replacement {
  volatile bool pending = false;
  int fd = -1;  // -1 once closed
  bool may_replace = true;
  bool temporary_only = false;  // CreateTemporary, LinkTemporary: nothing to put in place
  char given[PATH_MAX];         // the name the program created
  char final_path[PATH_MAX];
  char temporary[PATH_MAX];
};
Replacement replacements[kReplacements];

Replacement* PendingFor(int fd) {
  for (Replacement& r : replacements) {
    if (r.pending && !r.temporary_only && r.fd == fd && fd >= 0) return &r;
  }
  return nullptr;
}

Replacement* FreeRecord() {
  for (Replacement& r : replacements) {
    if (!r.pending) return &r;
  }
  return nullptr;
}

// A record for a name that goes with the process, pending before the name is
// made so that an ending at any moment drops it (the name is this process's
// own: it carries the process's number).
Replacement* TemporaryRecord(const char* name) {
  Replacement* record = FreeRecord();
  if (record == nullptr || std::strlen(name) >= sizeof record->temporary) return nullptr;
  std::strcpy(record->given, name);
  std::strcpy(record->temporary, name);
  record->final_path[0] = '\0';
  record->fd = -1;
  record->may_replace = false;
  record->temporary_only = true;
  record->pending = true;
  return record;
}

Replacement* PendingNamed(const char* name) {
  for (Replacement& r : replacements) {
    if (r.pending && std::strcmp(r.given, name) == 0) return &r;
  }
  return nullptr;
}

// A temporary file that cannot be removed now stays pending, so that the
// ending tries again.
void Drop(Replacement& r) {
  if (unlink(r.temporary) == 0 || errno == ENOENT) r.pending = false;
}

// The file a name leads to, through any symbolic links (a link to a file that
// is not there yet leads to where that file will be).
Fault FinalPathOf(const char* name, char* out, size_t size) {
  if (std::strlen(name) >= size) return Fault::kBadName;
  std::strcpy(out, name);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(out, &info) != 0 || !S_ISLNK(info.st_mode)) return Fault::kNone;
    char target[PATH_MAX];
    ssize_t n = readlink(out, target, sizeof target - 1);
    if (n < 0) return FromErrno(errno, out, true);
    target[n] = '\0';
    char folder[PATH_MAX];
    if (target[0] == '/' || !FolderOf(out, folder, sizeof folder) || folder[0] == '\0') {
      if (static_cast<size_t>(n) >= size) return Fault::kBadName;
      std::strcpy(out, target);
    } else if (std::snprintf(out, size, "%s/%s", folder, target) >= static_cast<int>(size)) {
      return Fault::kBadName;
    }
  }
  return Fault::kLinkLoop;
}

// Whether `path` now names a file that this process holds open (other than
// `except`): replacing it would change a file the program is reading.
bool HeldOpen(const char* path, int except) {
  struct stat named;
  if (stat(path, &named) != 0) return false;
  for (int fd = 0; fd < kCachedHandles * 4; ++fd) {
    struct stat open_info;
    if (fd != except && fstat(fd, &open_info) == 0 && open_info.st_dev == named.st_dev &&
        open_info.st_ino == named.st_ino && S_ISREG(open_info.st_mode)) {
      return true;
    }
  }
  return false;
}

// The rename that puts a file in place.
int PutInPlace(const char* from, const char* to, bool replace) {
  return replace ? system_calls.rename(from, to) : system_calls.rename_noreplace(from, to);
}

// The folder's entry reaches the disk too, so that the rename survives a power cut.
void SyncFolderOf(const char* path) {
  char folder[PATH_MAX];
  if (!FolderOf(path, folder, sizeof folder)) return;
  int opened = open(folder[0] == '\0' ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return;
  system_calls.sync(opened);
  close(opened);
}

// The file that standard output gets at its commit (-1 when none is open),
// and whether it got it.
int standard_output_copy = -1;
bool standard_output_copied = false;

Fault CopyToStandardOutput(int fd) {
  if (standard_output_copied) return Fault::kNone;
  Fault fault = FinishWrites(fd);
  if (fault != Fault::kNone) return fault;
  static uint8_t piece[64 * 1024];
  for (off_t at = 0;;) {
    ssize_t got = pread(fd, piece, sizeof piece, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return FromErrno(errno, nullptr, false);
    if (got == 0) break;
    uint32_t written = 0;
    fault = WriteThrough(STDOUT_FILENO, piece, static_cast<uint32_t>(got), &written);
    if (fault != Fault::kNone) return fault;
    at += got;
  }
  standard_output_copied = true;
  return Fault::kNone;
}

Fault OpenCreated(int opened, bool disk_file, int* fd) {
  fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  DropReadAhead(opened);
  StartWriteCache(opened, disk_file);
  *fd = opened;
  return Fault::kNone;
}

}  // namespace

void DropReadAhead(int fd) {
  if (Cached(fd)) read_caches[fd].start = read_caches[fd].end = 0;
}

Fault FromErrno(int error, const char* name, bool writing) {
  switch (error) {
    case ENOENT:
      return name != nullptr && !ParentExists(name) ? Fault::kPathNotFound : Fault::kFileNotFound;
    case ENOTDIR: return Fault::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return Fault::kAccessDenied;
    case EEXIST: return Fault::kFileExists;
    case EMFILE:
    case ENFILE: return Fault::kTooManyOpen;
    case ENAMETOOLONG: return Fault::kBadName;
    case ELOOP: return Fault::kLinkLoop;
    case EROFS: return Fault::kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return Fault::kNotReady;
    case EIO: return writing ? Fault::kWriteFault : Fault::kReadFault;
    case EPIPE: return Fault::kBrokenPipe;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return Fault::kDiskFull;
    case EBADF: return Fault::kInvalidHandle;
    default: return Fault::kGeneral;
  }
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
  DropReadAhead(opened);
  StartWriteCache(opened, false);
  *fd = opened;
  return Fault::kNone;
}

Fault OpenForQuery(const char* name, int* fd) {
  int opened = open(name, O_PATH | O_CLOEXEC);
  if (opened < 0) return FromErrno(errno, name, false);
  *fd = opened;
  return Fault::kNone;
}

Fault CreateFile(const char* name, CreateMode mode, int* fd) {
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
  int exclusive = mode == CreateMode::kKeepExisting ? O_EXCL : O_TRUNC;
  int opened = open(name, access | O_CREAT | exclusive | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (opened < 0) return FromErrno(errno, name, true);
  return OpenCreated(opened, fstat(opened, &info) == 0 && S_ISREG(info.st_mode), fd);
}

Fault CreateReplacement(const char* name, CreateMode mode, int* fd) {
  Replacement* record = FreeRecord();
  if (record == nullptr) return Fault::kTooManyOpen;
  record->temporary_only = false;
  if (std::strlen(name) >= sizeof record->given) return Fault::kBadName;
  Fault fault = FinalPathOf(name, record->final_path, sizeof record->final_path);
  if (fault != Fault::kNone) return fault;

  struct stat old_file;
  const bool exists = stat(record->final_path, &old_file) == 0;
  if (exists && !S_ISREG(old_file.st_mode))
    return CreateFile(name, mode, fd);  // nothing to replace
  if (exists) {
    // The access that creating over the file asks, without changing it; only
    // a file that could be created over counts as taking the name.
    if (ReadOnlyAttribute(old_file)) return Fault::kAccessDenied;
    int probe = open(record->final_path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) return FromErrno(errno, record->final_path, true);
    close(probe);
    if (mode == CreateMode::kKeepExisting) return Fault::kFileExists;
  }

  // The record is pending before the file is there, so that an ending at any
  // moment drops it.
  std::strcpy(record->given, name);
  record->fd = -1;
  record->may_replace = mode == CreateMode::kReplace;
  int opened = -1;
  for (int attempt = 0; opened < 0 && attempt < kTemporaryNameAttempts; ++attempt) {
    if (!TemporaryNameBeside(record->final_path, static_cast<uint32_t>(getpid()), attempt, "/",
                             record->temporary, sizeof record->temporary)) {
      return Fault::kBadName;
    }
    record->pending = true;
    opened = open(record->temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (opened < 0) {
      const int error = errno;
      record->pending = false;
      if (error != EEXIST) return FromErrno(error, record->temporary, true);
    }
  }
  if (opened < 0) return Fault::kFileExists;
  // The new file keeps the old one's permissions (and owner, where allowed).
  if (exists) {
    fchmod(opened, old_file.st_mode & 07777);
    (void)!fchown(opened, old_file.st_uid, old_file.st_gid);
  }
  record->fd = opened;
  return OpenCreated(opened, true, fd);
}

const char* TemporaryFolder() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && root[0] == '/' ? root : "/tmp";
}

Fault CreateUnnamedTemporary(int* fd) {
  const char* folder = TemporaryFolder();
  int opened = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (opened < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, gone at once.
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/grenlix-XXXXXX", folder) >=
        static_cast<int>(sizeof path))
      return Fault::kBadName;
    opened = mkostemp(path, O_CLOEXEC);
    if (opened >= 0) unlink(path);
  }
  if (opened < 0) return FromErrno(errno, folder, true);
  return OpenCreated(opened, false, fd);
}

Fault CreateStandardOutputCopy(int* fd) {
  const Fault fault = CreateUnnamedTemporary(fd);
  if (fault != Fault::kNone) return fault;
  standard_output_copy = *fd;
  standard_output_copied = false;
  return Fault::kNone;
}

Fault Sync(int fd) {
  Fault fault = FinishWrites(fd);
  if (fault != Fault::kNone) return fault;
  if (KindOf(fd) == FileKind::kDisk && system_calls.sync(fd) != 0)
    return FromErrno(errno, nullptr, true);
  return Fault::kNone;
}

Fault Commit(int fd) {
  if (fd >= 0 && fd == standard_output_copy) return CopyToStandardOutput(fd);
  Replacement* record = PendingFor(fd);
  if (record == nullptr) return FinishWrites(fd);
  Fault fault = Sync(fd);
  if (fault != Fault::kNone) return fault;
  if (record->may_replace && HeldOpen(record->final_path, fd)) return Fault::kSharingViolation;
  if (PutInPlace(record->temporary, record->final_path, record->may_replace) != 0) {
    return FromErrno(errno, record->final_path, true);
  }
  record->pending = false;
  SyncFolderOf(record->final_path);
  return Fault::kNone;
}

void AbandonReplacements() {
  for (Replacement& r : replacements) {
    if (r.pending) Drop(r);
  }
}

Fault CreateTemporary(const char* name, int* fd) {
  if (std::strlen(name) >= PATH_MAX) return Fault::kBadName;
  Replacement* record = TemporaryRecord(name);
  if (record == nullptr) return Fault::kTooManyOpen;
  int opened = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (opened < 0) {
    const int error = errno;
    record->pending = false;
    return FromErrno(error, name, true);
  }
  record->fd = opened;
  return OpenCreated(opened, true, fd);
}

Fault LinkTemporary(const char* existing, const char* name) {
  char target[PATH_MAX];
  Fault fault = FinalPathOf(existing, target, sizeof target);
  if (fault != Fault::kNone) return fault;
  if (std::strlen(name) >= PATH_MAX) return Fault::kBadName;
  Replacement* record = TemporaryRecord(name);
  if (record == nullptr) return Fault::kTooManyOpen;
  if (link(target, name) != 0) {
    const int error = errno;
    record->pending = false;
    return FromErrno(error, target, true);
  }
  return Fault::kNone;
}

namespace {

// read(2) that sits out interruptions, and waits for data on a descriptor
// left non-blocking by whoever handed it over (standard input).
ssize_t ReadWaiting(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    struct pollfd wait_for = {fd, POLLIN, 0};
    if (poll(&wait_for, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

}  // namespace

Fault Read(int fd, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  // A read as large as the read-ahead goes straight to the caller.
  if (Cached(fd) && !(size >= kReadAhead && read_caches[fd].start == read_caches[fd].end)) {
    ReadCache& cache = read_caches[fd];
    if (cache.start == cache.end) {
      const ssize_t n = ReadWaiting(fd, cache.bytes, kReadAhead);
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
  const ssize_t n = ReadWaiting(fd, buffer, size);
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
      if (ReserveRoom(fd, *cache, cache->offset + cache->used + size)) {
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
  DropReadAhead(fd);
  Fault waiting = FinishWrites(fd);
  StartWriteCache(fd, false);
  Replacement* record = PendingFor(fd);
  if (record != nullptr) record->fd = -1;
  if (fd == standard_output_copy) standard_output_copy = -1;
  if (close(fd) != 0 && errno != EINTR && waiting == Fault::kNone)
    return FromErrno(errno, nullptr, true);
  return waiting;
}

Fault Delete(const char* name) {
  Replacement* record = PendingNamed(name);
  if (record != nullptr) {
    Drop(*record);
    return Fault::kNone;
  }
  // A symbolic link stands for the file it leads to, as it did when that file
  // was created through it: the file goes and the link stays as it was.
  char resolved[PATH_MAX];
  struct stat info;
  if (lstat(name, &info) == 0 && S_ISLNK(info.st_mode)) {
    if (realpath(name, resolved) == nullptr) return FromErrno(errno, name, true);
    name = resolved;
  }
  if (lstat(name, &info) == 0 && (!S_ISREG(info.st_mode) || ReadOnlyAttribute(info))) {
    return Fault::kAccessDenied;
  }
  if (unlink(name) != 0) return FromErrno(errno, name, true);
  return Fault::kNone;
}

Fault Rename(const char* from, const char* to_name, bool replace) {
  // A symbolic link stands for the file it leads to: that file is replaced.
  char to[PATH_MAX];
  Fault fault = FinalPathOf(to_name, to, sizeof to);
  if (fault != Fault::kNone) return fault;
  struct stat info;
  if (stat(to, &info) == 0) {
    if (!replace) return Fault::kFileExists;
    if (S_ISDIR(info.st_mode) || ReadOnlyAttribute(info)) return Fault::kAccessDenied;
    if (HeldOpen(to, -1)) return Fault::kSharingViolation;
  }
  if (PutInPlace(from, to, replace) != 0) return FromErrno(errno, to, true);
  // A name that was to go with the process has become another: it stays.
  for (Replacement& r : replacements) {
    if (r.pending && r.temporary_only && std::strcmp(r.given, from) == 0) r.pending = false;
  }
  SyncFolderOf(to);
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

// A file that another process has just replaced has no path any more (the
// system would tell its old one with " (deleted)" after it).
bool FinalPath(int fd, char* path, size_t size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_nlink == 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, size - 1);
  if (n < 0 || static_cast<size_t>(n) >= size - 1) return false;
  path[n] = '\0';
  static const char kGone[] = " (deleted)";
  const size_t gone = sizeof kGone - 1;
  return !(static_cast<size_t>(n) > gone && std::strcmp(path + n - gone, kGone) == 0);
}

void FinishAllWrites() {
  for (int fd = 0; fd < kCachedHandles; ++fd) FinishWrites(fd);
}

SystemCalls& SystemCallsForTests() { return system_calls; }

}  // namespace host
