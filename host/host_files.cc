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
int RenameNoReplace(int from_folder, const char* from, int to_folder, const char* to) {
  if (renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (linkat(from_folder, from, to_folder, to, 0) != 0) return -1;
  unlinkat(from_folder, from, 0);
  return 0;
}

int RenameReplacing(int from_folder, const char* from, int to_folder, const char* to) {
  return renameat(from_folder, from, to_folder, to);
}

bool ParentExists(const char* name) {
  char parent[PATH_MAX];
  if (!FolderOf(name, parent, sizeof parent)) return false;
  if (parent[0] == '\0') return true;
  struct stat info;
  return stat(parent, &info) == 0 && S_ISDIR(info.st_mode);
}

// The link that FolderToWrite last refused ("" when it refused none).
char refused_link[PATH_MAX];

// A shared folder (world-writable and sticky) lets anyone plant a link in it
// but leaves it to its owner: followed there, another's link could make the
// caller write wherever its planter chose. Both are asked of what is held
// open, the folder the link was found in and the link itself, so that the
// owner judged is the owner of the link whose text is then followed.
bool MayFollow(int folder, const struct stat& link_info) {
  struct stat folder_info;
  if (fstat(folder, &folder_info) != 0) return false;
  const bool shared = (folder_info.st_mode & S_ISVTX) != 0 && (folder_info.st_mode & S_IWOTH) != 0;
  return !shared || link_info.st_uid == geteuid() || link_info.st_uid == folder_info.st_uid;
}

// The links a walk follows at most, as the system's own limit.
constexpr int kMostLinks = 40;

}  // namespace

int OutOfTheWay(int folder) {
  const int moved = fcntl(folder, F_DUPFD_CLOEXEC, kCachedHandles * 4);
  if (moved < 0) return folder;
  close(folder);
  return moved;
}

namespace {

// `part` after the path spelled so far, as a message names it.
bool Spell(const char* spelled, const char* part, char* out) {
  const size_t have = std::strlen(spelled);
  const char* slash = have > 0 && spelled[have - 1] != '/' ? "/" : "";
  const int made = std::snprintf(out, PATH_MAX, "%s%s%s", spelled, slash, part);
  return made >= 0 && made < PATH_MAX;
}

int OpenRoot(bool absolute) { return open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

int OpenUnnamed(int folder) { return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); }

}  // namespace

SystemCalls system_calls = {Reserve, fsync, RenameReplacing, RenameNoReplace, OpenUnnamed};

const char* RefusedLink() { return refused_link; }

// Part by part from a folder held open: each part is opened as itself
// (O_PATH, O_NOFOLLOW), a folder held in turn, a link judged by its own
// handle and its text read from that handle, then followed from the folder
// it lies in; so a name swapped between the look and the step is never met.
// `spelled` is the path to the folder held as the walk has spelled it (a
// link's text in place of the link), by which a refused link is named.
Fault FolderToWrite(const char* name, bool follow_last, int* folder_out, char* entry,
                    size_t entry_size) {
  refused_link[0] = '\0';
  const size_t length = std::strlen(name);
  if (length == 0) return Fault::kFileNotFound;
  // A name that ends in a slash stands for a folder: its own entry ".".
  if (length + 2 > PATH_MAX) return Fault::kBadName;
  char rest[PATH_MAX], spelled[PATH_MAX], part_spelled[PATH_MAX];
  std::snprintf(rest, sizeof rest, "%s%s", name, name[length - 1] == '/' ? "." : "");
  std::strcpy(spelled, name[0] == '/' ? "/" : "");
  int folder = OpenRoot(name[0] == '/');
  if (folder < 0) return FromErrno(errno, nullptr, true);
  const auto fail = [&folder](Fault fault) {
    close(folder);
    return fault;
  };
  const auto found = [&](const char* part) {
    if (std::strlen(part) >= entry_size) return fail(Fault::kBadName);
    std::strcpy(entry, part);
    *folder_out = OutOfTheWay(folder);
    return Fault::kNone;
  };
  size_t at = 0;
  for (int links = 0;;) {
    while (rest[at] == '/') ++at;
    size_t end = at;
    while (rest[end] != '\0' && rest[end] != '/') ++end;
    char part[NAME_MAX + 1];
    if (end - at > NAME_MAX) return fail(Fault::kBadName);
    std::memcpy(part, rest + at, end - at);
    part[end - at] = '\0';
    at = end;
    while (rest[at] == '/') ++at;
    const bool last = rest[at] == '\0';
    if (!Spell(spelled, part, part_spelled)) return fail(Fault::kBadName);
    if (last && !follow_last) return found(part);

    const int next = openat(folder, part, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error = errno;
      // A free name: the call itself makes it, or tells that it is missing.
      if (error == ENOENT && last) return found(part);
      return fail(error == ENOENT ? Fault::kPathNotFound : FromErrno(error, nullptr, true));
    }
    struct stat info;
    if (fstat(next, &info) != 0) {
      const int error = errno;
      close(next);
      return fail(FromErrno(error, nullptr, true));
    }
    if (S_ISLNK(info.st_mode)) {
      if (!MayFollow(folder, info)) {
        std::strcpy(refused_link, part_spelled);
        close(next);
        return fail(Fault::kAccessDenied);
      }
      char text[PATH_MAX];
      const ssize_t n = ++links > kMostLinks ? -1 : readlinkat(next, "", text, sizeof text);
      const int error = links > kMostLinks ? ELOOP : errno;
      close(next);
      if (n < 0) return fail(FromErrno(error, nullptr, true));
      if (n == 0) return fail(Fault::kFileNotFound);
      if (static_cast<size_t>(n) >= sizeof text) return fail(Fault::kBadName);
      text[n] = '\0';
      // Where the link leads comes before what was left of the name; a
      // link to "folder/" stands for that folder's ".".
      char joined[PATH_MAX];
      const int made =
          std::snprintf(joined, sizeof joined, "%s%s%s", text, last ? "" : "/", rest + at);
      if (made < 0 || static_cast<size_t>(made) + 2 > sizeof joined) return fail(Fault::kBadName);
      if (joined[made - 1] == '/') std::strcpy(joined + made, ".");
      if (text[0] == '/') {
        close(folder);
        folder = OpenRoot(true);
        if (folder < 0) return FromErrno(errno, nullptr, true);
        std::strcpy(spelled, "/");
      }
      std::strcpy(rest, joined);
      at = 0;
      continue;
    }
    if (last) {
      close(next);
      return found(part);
    }
    if (!S_ISDIR(info.st_mode)) {
      close(next);
      return fail(Fault::kPathNotFound);
    }
    close(folder);
    folder = next;
    std::strcpy(spelled, part_spelled);
  }
}

Fault HoldFolderOf(const char* name, char* path, size_t size, int* held) {
  int folder = -1;
  char entry[NAME_MAX + 1];
  const Fault fault = FolderToWrite(name, true, &folder, entry, sizeof entry);
  if (fault != Fault::kNone) return fault;
  const int made = std::snprintf(path, size, "/proc/self/fd/%d/%s", folder, entry);
  if (made < 0 || static_cast<size_t>(made) >= size) {
    close(folder);
    return Fault::kBadName;
  }
  *held = folder;
  return Fault::kNone;
}

void ReleaseFolder(int held) {
  if (held >= 0) close(held);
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
  // Read, a name is looked up once, by the opening; written, through the
  // folder the walk holds.
  int folder = AT_FDCWD;
  char entry[NAME_MAX + 1];
  if (for_writing) {
    const Fault fault = FolderToWrite(name, true, &folder, entry, sizeof entry);
    if (fault != Fault::kNone) return fault;
    name = entry;
  }
  struct stat info;
  bool fifo = false;
  Fault refused = Fault::kNone;
  if (fstatat(folder, name, &info, 0) == 0) {
    if (S_ISDIR(info.st_mode)) refused = Fault::kAccessDenied;
    if (for_writing && ReadOnlyAttribute(info)) refused = Fault::kAccessDenied;
    fifo = S_ISFIFO(info.st_mode);
  }
  // A FIFO opened for reading and writing would be its own writer, and its
  // reads would wait for ever instead of ending: only its reading side is opened.
  const int flags = (for_writing && !fifo ? O_RDWR : O_RDONLY) | (for_writing ? O_NOFOLLOW : 0) |
                    O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int opened = refused != Fault::kNone ? -1 : openat(folder, name, flags);
  const int error = errno;
  if (folder != AT_FDCWD) close(folder);
  if (refused != Fault::kNone) return refused;
  if (opened < 0) return FromErrno(error, for_writing ? nullptr : name, false);
  return OpenCreated(opened, false, fd);
}

Fault OpenForQuery(const char* name, int* fd) {
  int opened = open(name, O_PATH | O_CLOEXEC);
  if (opened < 0) return FromErrno(errno, name, false);
  *fd = opened;
  return Fault::kNone;
}

Fault CreateFileAt(int folder, const char* entry, CreateMode mode, int* fd) {
  struct stat info;
  bool fifo = false;
  if (fstatat(folder, entry, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(info.st_mode) || ReadOnlyAttribute(info)) return Fault::kAccessDenied;
    fifo = S_ISFIFO(info.st_mode);
  }
  // Every edition creates with read and write access, so a file that may not
  // be read is refused rather than emptied. A FIFO gets its writing side only,
  // and without waiting: one that nobody reads is refused (not ready).
  int access = fifo ? O_WRONLY : O_RDWR;
  int exclusive = mode == CreateMode::kKeepExisting ? O_EXCL : O_TRUNC;
  int opened =
      openat(folder, entry,
             access | O_CREAT | exclusive | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (opened < 0) return FromErrno(errno, nullptr, true);
  return OpenCreated(opened, fstat(opened, &info) == 0 && S_ISREG(info.st_mode), fd);
}

Fault CreateFile(const char* name, CreateMode mode, int* fd) {
  int folder = -1;
  char entry[NAME_MAX + 1];
  const Fault fault = FolderToWrite(name, true, &folder, entry, sizeof entry);
  if (fault != Fault::kNone) return fault;
  const Fault created = CreateFileAt(folder, entry, mode, fd);
  close(folder);
  return created;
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
  // A symbolic link stands for the file it leads to, as it did when that file
  // was created through it: the file goes and the link stays as it was.
  int folder = -1;
  char entry[NAME_MAX + 1];
  const Fault fault = FolderToWrite(name, true, &folder, entry, sizeof entry);
  if (fault != Fault::kNone) return fault;
  struct stat info;
  Fault deleted = Fault::kNone;
  if (fstatat(folder, entry, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(info.st_mode) || ReadOnlyAttribute(info))) {
    deleted = Fault::kAccessDenied;
  } else if (unlinkat(folder, entry, 0) != 0) {
    deleted = FromErrno(errno, nullptr, true);
  }
  close(folder);
  return deleted;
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
