// Files that take a name in one step, or go with the process: a replacement
// is written under a temporary name beside its own until its commit puts it in
// place, a stand-in's temporary names are dropped by the ending unless renamed
// first, and a rename puts a file in place as a commit does. The records are
// plain arrays, so that a signal routine may drop them (AbandonReplacements).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/host_files.h"
#include "host/host_files_inside.h"
#include "host/temporary_name.h"

namespace host {
namespace {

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
// is not there yet leads to where that file will be), each followed only as
// the protected-links rule allows (CheckLinks).
Fault FinalPathOf(const char* name, char* out, size_t size) {
  if (std::strlen(name) >= size) return Fault::kBadName;
  const Fault fault = CheckLinks(name);
  if (fault != Fault::kNone) return fault;
  std::strcpy(out, name);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(out, &info) != 0 || !S_ISLNK(info.st_mode)) return Fault::kNone;
    char leads_to[PATH_MAX];
    ssize_t n = readlink(out, leads_to, sizeof leads_to - 1);
    if (n < 0) return FromErrno(errno, out, true);
    leads_to[n] = '\0';
    char folder[PATH_MAX];
    if (leads_to[0] == '/' || !FolderOf(out, folder, sizeof folder) || folder[0] == '\0') {
      if (static_cast<size_t>(n) >= size) return Fault::kBadName;
      std::strcpy(out, leads_to);
    } else if (std::snprintf(out, size, "%s/%s", folder, leads_to) >= static_cast<int>(size)) {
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

}  // namespace

bool DropPendingNamed(const char* name) {
  Replacement* record = PendingNamed(name);
  if (record == nullptr) return false;
  Drop(*record);
  return true;
}

void ForgetReplacementHandle(int fd) {
  Replacement* record = PendingFor(fd);
  if (record != nullptr) record->fd = -1;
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

namespace {

// Whether the file at `path` holds exactly the bytes of the open file `fd`.
// Opened without waiting and asked once opened: a FIFO put there meanwhile
// neither blocks the run nor passes for a file.
bool SameBytes(int fd, const char* path) {
  const int other = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (other < 0) return false;
  struct stat mine, theirs;
  if (fstat(fd, &mine) != 0 || fstat(other, &theirs) != 0 || !S_ISREG(theirs.st_mode) ||
      mine.st_size != theirs.st_size) {
    close(other);
    return false;
  }
  static uint8_t a[64 * 1024], b[64 * 1024];
  bool same = true;
  for (off_t at = 0; same && at < mine.st_size;) {
    const ssize_t got = pread(fd, a, sizeof a, at);
    if (got <= 0 || pread(other, b, static_cast<size_t>(got), at) != got ||
        std::memcmp(a, b, static_cast<size_t>(got)) != 0)
      same = false;
    at += got > 0 ? got : 0;
  }
  close(other);
  return same;
}

Fault CommitRecord(int fd, bool keep_same, bool* unchanged) {
  if (IsStandardOutputCopy(fd)) return CopyToStandardOutput(fd);
  Replacement* record = PendingFor(fd);
  if (record == nullptr) return FinishWrites(fd);
  Fault fault = Sync(fd);
  if (fault != Fault::kNone) return fault;
  if (keep_same && record->may_replace && SameBytes(fd, record->final_path)) {
    // Nothing new: the file stays as it was, with its time and its number.
    Drop(*record);
    *unchanged = true;
    return Fault::kNone;
  }
  if (record->may_replace && HeldOpen(record->final_path, fd)) return Fault::kSharingViolation;
  if (PutInPlace(record->temporary, record->final_path, record->may_replace) != 0) {
    return FromErrno(errno, record->final_path, true);
  }
  record->pending = false;
  SyncFolderOf(record->final_path);
  return Fault::kNone;
}

}  // namespace

Fault Commit(int fd) {
  bool unchanged = false;
  return CommitRecord(fd, false, &unchanged);
}

Fault CommitUnlessSame(int fd, bool* unchanged) {
  *unchanged = false;
  return CommitRecord(fd, true, unchanged);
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
  char file[PATH_MAX];
  Fault fault = FinalPathOf(existing, file, sizeof file);
  if (fault != Fault::kNone) return fault;
  if (std::strlen(name) >= PATH_MAX) return Fault::kBadName;
  Replacement* record = TemporaryRecord(name);
  if (record == nullptr) return Fault::kTooManyOpen;
  if (link(file, name) != 0) {
    const int error = errno;
    record->pending = false;
    return FromErrno(error, file, true);
  }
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

}  // namespace host
