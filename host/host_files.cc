// The plain file calls of the host layer: opening, creating, closing and
// deleting by name, and what an open file is (its kind, its identity, its
// path). The caches, the replacements and the standard-output copy each keep
// a file of their own; this one holds what they all lean on (the errno in a
// Fault, the system calls that tests replace), so that it uses them only
// where a handle is made or closed, or a name deleted.
#include "host/host_files.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_files_inside.h"

namespace host {
namespace {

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

bool ParentExists(const char* name) {
  char parent[PATH_MAX];
  if (!FolderOf(name, parent, sizeof parent)) return false;
  if (parent[0] == '\0') return true;
  struct stat info;
  return stat(parent, &info) == 0 && S_ISDIR(info.st_mode);
}

// The link that CheckLinks last refused ("" when it refused none).
char refused_link[PATH_MAX];

// A shared folder (world-writable and sticky) lets anyone plant a link in it
// but leaves it to its owner: followed there, another's link could make the
// caller write wherever its planter chose.
bool MayFollow(const char* link, const struct stat& link_info) {
  char folder[PATH_MAX];
  struct stat folder_info;
  if (!FolderOf(link, folder, sizeof folder) ||
      stat(folder[0] == '\0' ? "." : folder, &folder_info) != 0)
    return false;
  const bool shared = (folder_info.st_mode & S_ISVTX) != 0 && (folder_info.st_mode & S_IWOTH) != 0;
  return !shared || link_info.st_uid == geteuid() || link_info.st_uid == folder_info.st_uid;
}

}  // namespace

SystemCalls system_calls = {Reserve, fsync, rename, RenameNoReplace};

const char* RefusedLink() { return refused_link; }

// Each part of the path in turn; a link met is judged, then the path goes on
// from where it leads, so that a link to a folder, or a link to a link, is
// judged where it lies.
Fault CheckLinks(const char* name) {
  refused_link[0] = '\0';
  char path[PATH_MAX];
  if (std::strlen(name) >= sizeof path) return Fault::kBadName;
  std::strcpy(path, name);
  size_t end = 0;
  for (int hops = 0;;) {
    while (path[end] == '/') ++end;
    if (path[end] == '\0') return Fault::kNone;
    while (path[end] != '\0' && path[end] != '/') ++end;
    char part[PATH_MAX];
    std::memcpy(part, path, end);
    part[end] = '\0';
    struct stat info;
    // What is not there leads nowhere: the call itself tells what is missing.
    if (lstat(part, &info) != 0) return Fault::kNone;
    if (!S_ISLNK(info.st_mode)) continue;
    if (!MayFollow(part, info)) {
      std::strcpy(refused_link, part);
      return Fault::kAccessDenied;
    }
    if (++hops > 40) return Fault::kLinkLoop;
    char leads_to[PATH_MAX], folder[PATH_MAX], next[PATH_MAX];
    const ssize_t n = readlink(part, leads_to, sizeof leads_to - 1);
    if (n < 0) return FromErrno(errno, part, true);
    leads_to[n] = '\0';
    if (!FolderOf(part, folder, sizeof folder)) return Fault::kBadName;
    const bool from_root = leads_to[0] == '/' || folder[0] == '\0';
    const int made =
        from_root ? std::snprintf(next, sizeof next, "%s%s", leads_to, path + end)
                  : std::snprintf(next, sizeof next, "%s/%s%s", folder, leads_to, path + end);
    if (made < 0 || static_cast<size_t>(made) >= sizeof next) return Fault::kBadName;
    std::strcpy(path, next);
    end = 0;
  }
}

bool FolderOf(const char* name, char* folder, size_t size) {
  const char* slash = std::strrchr(name, '/');
  size_t length = slash == nullptr ? 0 : slash == name ? 1 : static_cast<size_t>(slash - name);
  if (length >= size) return false;
  std::memcpy(folder, name, length);
  folder[length] = '\0';
  return true;
}

bool ReadOnlyAttribute(const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

Fault OpenCreated(int opened, bool disk_file, int* fd) {
  fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  DropReadAhead(opened);
  StartWriteCache(opened, disk_file);
  *fd = opened;
  return Fault::kNone;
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
  if (for_writing) {
    const Fault fault = CheckLinks(name);
    if (fault != Fault::kNone) return fault;
  }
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
  return OpenCreated(opened, false, fd);
}

Fault OpenForQuery(const char* name, int* fd) {
  int opened = open(name, O_PATH | O_CLOEXEC);
  if (opened < 0) return FromErrno(errno, name, false);
  *fd = opened;
  return Fault::kNone;
}

Fault CreateFile(const char* name, CreateMode mode, int* fd) {
  const Fault fault = CheckLinks(name);
  if (fault != Fault::kNone) return fault;
  struct stat info;
  bool fifo = false;
  if (stat(name, &info) == 0) {
    if (S_ISDIR(info.st_mode) || ReadOnlyAttribute(info)) return Fault::kAccessDenied;
    fifo = S_ISFIFO(info.st_mode);
  }
  // Every edition creates with read and write access, so a file that may not
  // be read is refused rather than emptied. A FIFO gets its writing side only,
  // and without waiting: one that nobody reads is refused (not ready).
  int access = fifo ? O_WRONLY : O_RDWR;
  int exclusive = mode == CreateMode::kKeepExisting ? O_EXCL : O_TRUNC;
  int opened = open(name, access | O_CREAT | exclusive | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (opened < 0) return FromErrno(errno, name, true);
  return OpenCreated(opened, fstat(opened, &info) == 0 && S_ISREG(info.st_mode), fd);
}

Fault Close(int fd) {
  DropReadAhead(fd);
  Fault waiting = FinishWrites(fd);
  StartWriteCache(fd, false);
  ForgetReplacementHandle(fd);
  ForgetStandardOutputCopy(fd);
  if (close(fd) != 0 && errno != EINTR && waiting == Fault::kNone)
    return FromErrno(errno, nullptr, true);
  return waiting;
}

Fault Delete(const char* name) {
  if (DropPendingNamed(name)) return Fault::kNone;
  const Fault fault = CheckLinks(name);
  if (fault != Fault::kNone) return fault;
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

SystemCalls& SystemCallsForTests() { return system_calls; }

}  // namespace host
