// Files that take a name in one step, or go with the process: a replacement
// is written under a temporary name beside its own until its commit puts it in
// place, a new file for a folder held is placed whole the same way (or linked
// from a file without a name), a stand-in's temporary names are dropped by
// the ending unless renamed first, and a rename puts a file in place as a
// commit does. Each name is
// walked once (FolderToWrite), and every later call about it, the temporary
// file's creation, the commit's rename and sync, a drop, is made in the
// folder that walk holds, by the entry's own name there. The records are
// plain arrays, so that a signal routine may drop them (AbandonReplacements).
#include <fcntl.h>
#include <sched.h>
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
// How often a second name is tried for a file replaced while it is made.
constexpr int kLinkAttempts = 100;

struct Replacement {
  volatile bool pending = false;
  int fd = -1;      // -1 once closed
  int folder = -1;  // the folder held while the record is pending
  bool may_replace = true;
  bool temporary_only = false;  // CreateTemporary, LinkTemporary: nothing to put in place
  char given[PATH_MAX];         // the name the program created
  char entry[NAME_MAX + 1];     // the name in the folder that the file takes
  char temporary[NAME_MAX + 1];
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

// A record that is done with: nothing pending, its folder no longer held.
void Release(Replacement& r) {
  r.pending = false;
  const int folder = r.folder;
  r.folder = -1;
  if (folder >= 0) close(folder);
}

// A record for a name that goes with the process, pending before the name is
// made so that an ending at any moment drops it (the name is this process's
// own: it carries the process's number). It holds `folder` from now on.
Replacement* TemporaryRecord(const char* name, int folder, const char* entry) {
  Replacement* record = FreeRecord();
  if (record == nullptr || std::strlen(name) >= sizeof record->given ||
      std::strlen(entry) >= sizeof record->temporary)
    return nullptr;
  std::strcpy(record->given, name);
  std::strcpy(record->temporary, entry);
  record->entry[0] = '\0';
  record->folder = folder;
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
  if (unlinkat(r.folder, r.temporary, 0) == 0 || errno == ENOENT) Release(r);
}

// Whether the entry now names a file that this process holds open (other than
// `except`): replacing it would change a file the program is reading.
bool HeldOpen(int folder, const char* entry, int except) {
  struct stat named;
  if (fstatat(folder, entry, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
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
int PutInPlace(int from_folder, const char* from, int to_folder, const char* to, bool replace) {
  return replace ? system_calls.rename(from_folder, from, to_folder, to)
                 : system_calls.rename_noreplace(from_folder, from, to_folder, to);
}

// The folder's entry reaches the disk too, so that the rename survives a
// power cut. A folder held as a path only cannot be synced itself: it is
// opened for reading through that handle.
Fault SyncFolder(int folder) {
  const int opened = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) return FromErrno(errno, nullptr, true);
  const Fault fault =
      system_calls.sync(opened) == 0 ? Fault::kNone : FromErrno(errno, nullptr, true);
  close(opened);
  return fault;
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

namespace {

// The access that creating over the file asks, without changing it; only a
// file that could be created over counts as taking the name.
Fault MayReplace(int folder, const char* entry, const struct stat& old_file, CreateMode mode) {
  if (ReadOnlyAttribute(old_file)) return Fault::kAccessDenied;
  int probe = openat(folder, entry, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (probe < 0) return FromErrno(errno, nullptr, true);
  close(probe);
  return mode == CreateMode::kKeepExisting ? Fault::kFileExists : Fault::kNone;
}

// The temporary file of a replacement of `entry` in `folder`, which `record`
// holds from now on (released, the folder closed, when no file is made). The
// record is pending before the file is there, so that an ending at any
// moment drops it.
Fault CreateBeside(Replacement& record, const char* name, int folder, const char* entry,
                   CreateMode mode, int* opened) {
  record.temporary_only = false;
  std::strcpy(record.given, name);
  std::strcpy(record.entry, entry);
  record.folder = folder;
  record.fd = -1;
  record.may_replace = mode == CreateMode::kReplace;
  *opened = -1;
  for (int attempt = 0; *opened < 0 && attempt < kTemporaryNameAttempts; ++attempt) {
    if (!TemporaryNameBeside(entry, static_cast<uint32_t>(getpid()), attempt, "/", record.temporary,
                             sizeof record.temporary)) {
      Release(record);
      return Fault::kBadName;
    }
    record.pending = true;
    *opened = openat(folder, record.temporary,
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (*opened < 0) {
      const int error = errno;
      if (error != EEXIST) {
        Release(record);
        return FromErrno(error, nullptr, true);
      }
      record.pending = false;
    }
  }
  if (*opened < 0) {
    Release(record);
    return Fault::kFileExists;
  }
  record.fd = *opened;
  return Fault::kNone;
}

}  // namespace

namespace {

Fault CreateReplacementOf(const char* name, CreateMode mode, bool unless_same, int* fd) {
  Replacement* record = FreeRecord();
  if (record == nullptr) return Fault::kTooManyOpen;
  if (std::strlen(name) >= sizeof record->given) return Fault::kBadName;
  int folder = -1;
  char entry[NAME_MAX + 1];
  Fault fault = FolderToWrite(name, true, &folder, entry, sizeof entry);
  if (fault != Fault::kNone) return fault;

  struct stat old_file;
  const bool exists = fstatat(folder, entry, &old_file, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISREG(old_file.st_mode)) {
    fault = CreateFileAt(folder, entry, mode, fd);  // nothing to replace
    close(folder);
    return fault;
  }
  if (exists && (fault = MayReplace(folder, entry, old_file, mode)) != Fault::kNone) {
    close(folder);
    return fault;
  }

  int opened = -1;
  fault = CreateBeside(*record, name, folder, entry, mode, &opened);
  if (fault != Fault::kNone) return fault;
  // The new file keeps the old one's permissions (and owner, where allowed).
  if (exists) {
    fchmod(opened, old_file.st_mode & 07777);
    (void)!fchown(opened, old_file.st_uid, old_file.st_gid);
  }
  fault = OpenCreated(opened, true, fd);
  if (fault != Fault::kNone || !unless_same || !exists || mode != CreateMode::kReplace)
    return fault;
  // Compared with as it is written, the old file being the very one looked at.
  const int twin = openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat twin_file;
  if (twin < 0) return fault;
  if (fstat(twin, &twin_file) != 0 || twin_file.st_dev != old_file.st_dev ||
      twin_file.st_ino != old_file.st_ino) {
    close(twin);
    return fault;
  }
  MatchWith(*fd, OutOfTheWay(twin));
  return fault;
}

}  // namespace

Fault CreateReplacement(const char* name, CreateMode mode, int* fd) {
  return CreateReplacementOf(name, mode, false, fd);
}

Fault CreateReplacementUnlessSame(const char* name, CreateMode mode, int* fd) {
  return CreateReplacementOf(name, mode, true, fd);
}

namespace {

// Whether the entry holds exactly the bytes of the open file `fd`. Opened
// without waiting and asked once opened: a FIFO put there meanwhile neither
// blocks the run nor passes for a file.
bool SameBytes(int fd, int folder, const char* entry) {
  const int other =
      openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
  Fault fault = FinishWrites(fd);
  if (fault != Fault::kNone) return fault;
  struct stat named;
  const bool is_named = fstatat(record->folder, record->entry, &named, AT_SYMLINK_NOFOLLOW) == 0;
  Matching matching = Matching::kUnknown;
  fault = EndMatching(fd, keep_same, is_named ? &named : nullptr, &matching);
  if (fault != Fault::kNone) return fault;
  if (keep_same && record->may_replace &&
      (matching == Matching::kAlike ||
       (matching == Matching::kUnknown && SameBytes(fd, record->folder, record->entry)))) {
    // Nothing new: the file stays as it was, with its time and its number,
    // and the copy that is dropped need not reach the disk first.
    Drop(*record);
    *unchanged = true;
    return Fault::kNone;
  }
  fault = Sync(fd);
  if (fault != Fault::kNone) return fault;
  if (record->may_replace && HeldOpen(record->folder, record->entry, fd))
    return Fault::kSharingViolation;
  if (PutInPlace(record->folder, record->temporary, record->folder, record->entry,
                 record->may_replace) != 0) {
    return FromErrno(errno, nullptr, true);
  }
  // In place: nothing is left for an ending to drop while the folder syncs.
  record->pending = false;
  SyncFolder(record->folder);
  Release(*record);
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

namespace {

// All of `bytes` written to a file just made, and on the disk.
Fault WriteWhole(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const uint32_t piece = static_cast<uint32_t>(size < (size_t{1} << 30) ? size : size_t{1} << 30);
    uint32_t written = 0;
    const Fault fault = Write(fd, bytes, piece, &written);
    if (fault != Fault::kNone) return fault;
    if (written != piece) return Fault::kWriteFault;
    bytes += written;
    size -= written;
  }
  return Sync(fd);
}

// The file without a name linked to `entry`, which must be free.
Fault LinkUnnamed(int fd, int folder, const char* entry) {
  char unnamed[40];
  std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, unnamed, folder, entry, AT_SYMLINK_FOLLOW) == 0) return Fault::kNone;
  return FromErrno(errno, nullptr, true);
}

}  // namespace

Fault PlaceNewFile(int held, const char* entry, const void* bytes, size_t size) {
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const int unnamed = system_calls.open_unnamed(held);
  if (unnamed >= 0) {
    int fd = -1;
    OpenCreated(unnamed, true, &fd);
    Fault fault = WriteWhole(fd, data, size);
    if (fault == Fault::kNone) fault = LinkUnnamed(fd, held, entry);
    const Fault closed = Close(fd);
    if (fault == Fault::kNone) return closed != Fault::kNone ? closed : SyncFolder(held);
    // Where the system links no file without a name (no /proc), it is made
    // under a temporary name instead; any other failure is the answer.
    if (fault != Fault::kFileNotFound && fault != Fault::kPathNotFound) return fault;
  }
  Replacement* record = FreeRecord();
  if (record == nullptr) return Fault::kTooManyOpen;
  char given[PATH_MAX];
  std::snprintf(given, sizeof given, "/proc/self/fd/%d/%s", held, entry);
  const int folder = fcntl(held, F_DUPFD_CLOEXEC, held);
  if (folder < 0) return FromErrno(errno, nullptr, true);
  int opened = -1;
  Fault fault = CreateBeside(*record, given, folder, entry, CreateMode::kKeepExisting, &opened);
  if (fault != Fault::kNone) return fault;
  int fd = -1;
  OpenCreated(opened, true, &fd);
  fault = WriteWhole(fd, data, size);
  if (fault == Fault::kNone && PutInPlace(folder, record->temporary, folder, entry, false) != 0)
    fault = FromErrno(errno, nullptr, true);
  if (fault == Fault::kNone) Release(*record);
  const Fault closed = Close(fd);
  if (fault != Fault::kNone) {
    Drop(*record);
    return fault;
  }
  return closed != Fault::kNone ? closed : SyncFolder(held);
}

void AbandonReplacements() {
  for (Replacement& r : replacements) {
    if (r.pending) Drop(r);
  }
}

Fault CreateTemporary(const char* name, int* fd) {
  if (std::strlen(name) >= PATH_MAX) return Fault::kBadName;
  int folder = -1;
  char entry[NAME_MAX + 1];
  const Fault fault = FolderToWrite(name, false, &folder, entry, sizeof entry);
  if (fault != Fault::kNone) return fault;
  Replacement* record = TemporaryRecord(name, folder, entry);
  if (record == nullptr) {
    close(folder);
    return Fault::kTooManyOpen;
  }
  int opened =
      openat(folder, entry, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (opened < 0) {
    const int error = errno;
    Release(*record);
    return FromErrno(error, nullptr, true);
  }
  record->fd = opened;
  return OpenCreated(opened, true, fd);
}

namespace {

// Two names walked (FolderToWrite) for a call that takes both, each into its
// folder held and its entry there; where the second walk fails, the first
// folder is not held either.
Fault BothFoldersToWrite(const char* first, bool follow_first, int* first_folder,
                         char (&first_entry)[NAME_MAX + 1], const char* second, bool follow_second,
                         int* second_folder, char (&second_entry)[NAME_MAX + 1]) {
  Fault fault = FolderToWrite(first, follow_first, first_folder, first_entry, sizeof first_entry);
  if (fault != Fault::kNone) return fault;
  fault = FolderToWrite(second, follow_second, second_folder, second_entry, sizeof second_entry);
  if (fault != Fault::kNone) close(*first_folder);
  return fault;
}

}  // namespace

Fault LinkTemporary(const char* existing, const char* name) {
  if (std::strlen(name) >= PATH_MAX) return Fault::kBadName;
  int file_folder = -1, folder = -1;
  char file[NAME_MAX + 1], entry[NAME_MAX + 1];
  const Fault fault =
      BothFoldersToWrite(existing, true, &file_folder, file, name, false, &folder, entry);
  if (fault != Fault::kNone) return fault;
  Replacement* record = TemporaryRecord(name, folder, entry);
  if (record == nullptr) {
    close(folder);
    close(file_folder);
    return Fault::kTooManyOpen;
  }
  // The system refuses a second name for a file that a rename over its name
  // is removing at that moment, as if the name were free: the file that then
  // bears the name is linked instead.
  int linked = -1;
  for (int attempt = 0; linked != 0 && attempt < kLinkAttempts; ++attempt) {
    if (attempt > 0) sched_yield();  // the other process's rename to end
    linked = linkat(file_folder, file, folder, entry, 0);
    struct stat info;
    if (linked != 0 &&
        (errno != ENOENT || fstatat(file_folder, file, &info, AT_SYMLINK_NOFOLLOW) != 0))
      break;
  }
  if (linked != 0) {
    const int error = errno;
    Release(*record);
    close(file_folder);
    return FromErrno(error, nullptr, true);
  }
  close(file_folder);
  return Fault::kNone;
}

Fault Rename(const char* from_name, const char* to_name, bool replace) {
  // A symbolic link stands for the file it leads to: that file is replaced.
  // The file renamed is the entry itself, a link as any other.
  int to_folder = -1, from_folder = -1;
  char to[NAME_MAX + 1], from[NAME_MAX + 1];
  Fault fault =
      BothFoldersToWrite(to_name, true, &to_folder, to, from_name, false, &from_folder, from);
  if (fault != Fault::kNone) return fault;
  struct stat info;
  if (fstatat(to_folder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!replace)
      fault = Fault::kFileExists;
    else if (S_ISDIR(info.st_mode) || ReadOnlyAttribute(info))
      fault = Fault::kAccessDenied;
    else if (HeldOpen(to_folder, to, -1))
      fault = Fault::kSharingViolation;
  }
  if (fault == Fault::kNone && PutInPlace(from_folder, from, to_folder, to, replace) != 0)
    fault = FromErrno(errno, nullptr, true);
  if (fault == Fault::kNone) {
    // A name that was to go with the process has become another: it stays.
    for (Replacement& r : replacements) {
      if (r.pending && r.temporary_only && std::strcmp(r.given, from_name) == 0) Release(r);
    }
    SyncFolder(to_folder);
  }
  close(from_folder);
  close(to_folder);
  return fault;
}

}  // namespace host
