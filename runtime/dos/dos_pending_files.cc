#include "runtime/dos/dos_pending_files.h"

#include <cstring>

#include "runtime/dos/int21.h"
#include "runtime/runtime.h"

namespace {

constexpr uint8_t kReadOnly = 0x00;
constexpr uint8_t kWriteOnly = 0x01;
constexpr uint16_t kNormalAttributes = 0x00;

// A name as the text layer keeps it (79 characters), and a name made in its
// folder: the folder, "./" where the name has none, and the 13 bytes of 5Ah.
constexpr size_t kNameSize = 80;
constexpr size_t kMadeNameSize = kNameSize + 2 + 13;

enum class Backup : uint8_t {
  kNone,
  kEmpty,    // 5Ah made the backup name; the empty file is still there
  kOldFile,  // the old file bears the backup name
};

struct PendingFile {
  bool used;
  bool open;       // the handle is open
  bool committed;  // the commit closed the handle: the record waits for the close
  bool placed;     // the new file bears the name
  bool kept_name;  // the name had to stay free: no old file is moved aside
  Backup backup_state;
  uint16_t handle;
  char name[kNameSize];
  char made[kMadeNameSize];
  char backup[kMadeNameSize];
};
PendingFile pending_files[8];

// The folder part of `name` with its separator, or "./" (after a drive) where
// it has none: 5Ah puts a name without a folder in the root.
bool FolderOf(const char* name, char* folder) {
  size_t length = 0;
  for (size_t i = 0; name[i] != '\0'; ++i) {
    if (name[i] == '/' || name[i] == '\\' || (i == 1 && name[i] == ':')) length = i + 1;
  }
  if (length + 2 + 13 > kMadeNameSize) return false;
  std::memcpy(folder, name, length);
  if (length == 0 || name[length - 1] == ':') {
    folder[length++] = '.';
    folder[length++] = '/';
  }
  folder[length] = '\0';
  return true;
}

PendingFile* WithHandle(intptr_t handle) {
  for (PendingFile& file : pending_files) {
    if (file.used && (file.open || file.committed) && file.handle == handle) return &file;
  }
  return nullptr;
}

bool NameTaken(const char* name) {
  DosResult r = DosOpenFile(name, kReadOnly);
  if (r.carry) return false;
  DosCloseFile(r.ax);
  return true;
}

// The old file goes to a name that DOS makes free for it: 5Ah makes one, which
// is deleted again so that the old file can take it.
int MoveAside(PendingFile& file) {
  if (!FolderOf(file.name, file.backup)) return kDosPathNotFound;
  DosResult made = DosCreateTemporaryFile(file.backup, kNormalAttributes);
  if (made.carry) return made.ax;
  file.backup_state = Backup::kEmpty;
  DosCloseFile(made.ax);
  int code = ErrorCodeOf(DosDeleteFile(file.backup));
  if (code != 0) return code;
  file.backup_state = Backup::kNone;
  DosResult moved = DosRenameFile(file.name, file.backup);
  if (!moved.carry) {
    file.backup_state = Backup::kOldFile;
    return 0;
  }
  return moved.ax == kDosFileNotFound ? 0 : moved.ax;  // no old file: nothing to keep
}

void PutBack(PendingFile& file) {
  if (file.backup_state == Backup::kOldFile && !DosRenameFile(file.backup, file.name).carry) {
    file.backup_state = Backup::kNone;
  }
}

void DropBackup(PendingFile& file) {
  if (file.backup_state != Backup::kNone && !DosDeleteFile(file.backup).carry)
    file.backup_state = Backup::kNone;
}

// A new file that is not in place goes, and the old file goes back to its
// name. Where it cannot, it keeps the backup name, unless the made name is
// gone: then a rename that was cut short has put the new file in place.
int DropUnplaced(PendingFile& file) {
  if (file.open) {
    file.open = false;
    DosCloseFile(file.handle);
  }
  PutBack(file);
  DosResult dropped = DosDeleteFile(file.made);
  const bool new_file_placed = dropped.carry && dropped.ax == kDosFileNotFound;
  if (file.backup_state == Backup::kEmpty || new_file_placed) DropBackup(file);
  return new_file_placed ? 0 : ErrorCodeOf(dropped);
}

}  // namespace

int CreatePendingFile(const char* name, ExistingFile existing, intptr_t* handle) {
  // What the name is now: a device, a file that may be written, or free. A
  // read-only file, a directory or a missing folder is refused as 3Ch would be.
  DosResult probe = DosOpenFile(name, kWriteOnly);
  if (!probe.carry) {
    DosResult kind = DosDeviceInformation(probe.ax);
    DosCloseFile(probe.ax);
    if (!kind.carry && (kind.ax & kDosCharacterDevice) != 0) {
      DosResult r = DosCreateFile(name, kNormalAttributes);
      *handle = r.ax;
      return ErrorCodeOf(r);
    }
    if (existing == ExistingFile::kKept) return kNameTaken;
  } else if (probe.ax != kDosFileNotFound) {
    return probe.ax;
  }

  PendingFile* file = nullptr;
  for (PendingFile& f : pending_files) {
    if (!f.used) {
      file = &f;
      break;
    }
  }
  if (file == nullptr) return kDosTooManyOpenFiles;
  if (std::strlen(name) >= kNameSize || !FolderOf(name, file->made)) return kDosPathNotFound;
  DosResult made = DosCreateTemporaryFile(file->made, kNormalAttributes);
  if (made.carry) return made.ax;
  std::strcpy(file->name, name);
  file->handle = made.ax;
  file->open = true;
  file->committed = false;
  file->placed = false;
  file->kept_name = existing == ExistingFile::kKept;
  file->backup_state = Backup::kNone;
  file->used = true;
  *handle = made.ax;
  return 0;
}

int CommitPendingFile(intptr_t handle) {
  PendingFile* file = WithHandle(handle);
  if (file == nullptr) return ErrorCodeOf(DosCommitFile(static_cast<uint16_t>(handle)));
  if (file->committed)
    return file->placed ? 0 : kDosInvalidHandle;  // closed by the commit that failed
  int code = ErrorCodeOf(DosCommitFile(file->handle));
  if (code != 0) return code;
  // Closed before its renames: DOS renames a file that nobody has open.
  file->open = false;
  file->committed = true;
  code = ErrorCodeOf(DosCloseFile(file->handle));
  if (code != 0) return code;
  if (!file->kept_name) {
    code = MoveAside(*file);
    if (code != 0) return code;
  }
  DosResult placed = DosRenameFile(file->made, file->name);
  if (placed.carry) {
    PutBack(*file);
    return file->kept_name && NameTaken(file->name) ? kNameTaken : placed.ax;
  }
  file->placed = true;
  DropBackup(*file);
  return 0;
}

int ClosePendingFile(intptr_t handle) {
  PendingFile* file = WithHandle(handle);
  if (file == nullptr) return ErrorCodeOf(DosCloseFile(static_cast<uint16_t>(handle)));
  if (file->committed) {  // closed by its commit; one that failed waits to be erased
    file->committed = false;
    if (file->placed) file->used = false;
    return 0;
  }
  file->open = false;
  return ErrorCodeOf(DosCloseFile(file->handle));
}

int ErasePendingFile(const char* name) {
  bool waiting = false;
  int code = 0;
  for (PendingFile& file : pending_files) {
    if (!file.used || file.placed || std::strcmp(file.name, name) != 0) continue;
    waiting = true;
    const int dropped = DropUnplaced(file);
    if (dropped == 0) {
      file.used = false;  // else the ending tries again
    } else {
      code = dropped;
    }
  }
  return waiting ? code : ErrorCodeOf(DosDeleteFile(name));
}

void AbandonPendingFiles() {
  for (PendingFile& file : pending_files) {
    if (!file.used) continue;
    if (file.placed) {
      DropBackup(file);
    } else {
      DropUnplaced(file);
    }
    file.used = false;
  }
}
