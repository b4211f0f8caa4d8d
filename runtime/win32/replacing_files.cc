#include "runtime/win32/replacing_files.h"

#include <cstring>

#include "host/temporary_name.h"

namespace {

constexpr int kReplacements = 8;
constexpr size_t kLongestPath = 4096;

struct Replacement {
  volatile bool pending = false;
  HANDLE handle = nullptr;
  bool closed = false;  // its handle was closed by the commit
  bool may_replace = true;
  char given[kLongestPath];  // the name the program created
  char final_path[kLongestPath];
  char temporary[kLongestPath];
};
Replacement replacements[kReplacements];

constexpr int kMoveAttempts = 100;
constexpr DWORD kMoveRetryMilliseconds = 10;

constexpr DWORD kReadAndWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadAndWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

Replacement* Pending(HANDLE handle, const char* name) {
  for (Replacement& r : replacements) {
    if (!r.pending) continue;
    if (handle != nullptr && r.handle == handle) return &r;
    if (name != nullptr && std::strcmp(r.given, name) == 0) return &r;
  }
  return nullptr;
}

bool Copy(char* to, const char* from) {
  const size_t length = std::strlen(from);
  if (length >= kLongestPath) return false;
  std::memcpy(to, from, length + 1);
  return true;
}

// The path of the file the handle has open, links resolved; the system's
// "\\?\" form is turned back into a plain path.
bool FinalPathOf(HANDLE handle, char* path) {
  char raw[kLongestPath];
  DWORD length = GetFinalPathNameByHandleA(handle, raw, sizeof raw, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof raw) return false;
  const char* plain = raw;
  if (std::strncmp(raw, "\\\\?\\UNC\\", 8) == 0) {
    plain = raw + 6;
    raw[6] = '\\';
  } else if (std::strncmp(raw, "\\\\?\\", 4) == 0) {
    plain = raw + 4;
  }
  return Copy(path, plain);
}

DWORD Direct(const char* name, HANDLE* handle) {
  HANDLE opened = CreateFileA(name, kReadAndWrite, kShareReadAndWrite, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return GetLastError();
  *handle = opened;
  return 0;
}

}  // namespace

DWORD CreateReplacingFile(const char* name, bool may_replace, HANDLE* handle) {
  Replacement* record = nullptr;
  for (Replacement& r : replacements) {
    if (!r.pending) {
      record = &r;
      break;
    }
  }
  if (record == nullptr || !Copy(record->given, name) || !Copy(record->final_path, name))
    return ERROR_FILE_EXISTS;

  // The file of that name, opened with the access that creating over it asks;
  // sharing everything, so that looking never keeps another run from
  // replacing it meanwhile.
  HANDLE existing = CreateFileA(name, kReadAndWrite, kShareReadAndWrite | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return code;
  } else {
    const bool disk_file = GetFileType(existing) == FILE_TYPE_DISK;
    const bool resolved = disk_file && FinalPathOf(existing, record->final_path);
    CloseHandle(existing);
    if (!disk_file) return Direct(name, handle);  // nothing to replace
    if (!may_replace) return ERROR_FILE_EXISTS;
    if (!resolved) Copy(record->final_path, name);
  }

  // The record is pending before the file is there, so that an ending at any
  // moment drops it.
  record->handle = nullptr;
  record->closed = false;
  record->may_replace = may_replace;
  HANDLE opened = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; opened == INVALID_HANDLE_VALUE && code == ERROR_FILE_EXISTS &&
                        attempt < kTemporaryNameAttempts;
       ++attempt) {
    if (!TemporaryNameBeside(record->final_path, GetCurrentProcessId(), attempt,
                             "\\/:", record->temporary, sizeof record->temporary)) {
      break;
    }
    record->pending = true;
    opened = CreateFileA(record->temporary, kReadAndWrite, kShareReadAndWrite | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      record->pending = false;
      code = GetLastError();
    }
  }
  if (opened == INVALID_HANDLE_VALUE) return code;
  record->handle = opened;
  *handle = opened;
  return 0;
}

// The file is closed before it is moved: the system moves a file over another
// only while no handle keeps either open.
DWORD CommitReplacingFile(HANDLE handle) {
  Replacement* record = Pending(handle, nullptr);
  if (record == nullptr) return 0;
  if (!FlushFileBuffers(handle)) return GetLastError();
  record->closed = true;
  if (!CloseHandle(handle)) return GetLastError();
  const DWORD flags =
      MOVEFILE_WRITE_THROUGH | (record->may_replace ? MOVEFILE_REPLACE_EXISTING : 0);
  // Another program may hold the old file for a moment (a virus scanner, an
  // indexer, another run looking at it): the move is tried again for a while.
  for (int attempt = 1; !MoveFileExA(record->temporary, record->final_path, flags); ++attempt) {
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS) return ERROR_FILE_EXISTS;
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
        attempt == kMoveAttempts)
      return code;
    Sleep(kMoveRetryMilliseconds);
  }
  record->pending = false;
  return 0;
}

bool ClosedByCommit(HANDLE handle) {
  for (Replacement& r : replacements) {
    if (r.closed && r.handle == handle) {
      r.closed = false;
      r.handle = nullptr;
      return true;
    }
  }
  // Closed without a commit: the system may give the handle to the next file
  // opened, whose commit must not find this one by it.
  for (Replacement& r : replacements)
    if (r.handle == handle) r.handle = nullptr;
  return false;
}

// A temporary file that cannot be deleted now (another program holds it for
// a moment) stays pending, so that the ending tries again.
DWORD DeleteReplacedName(const char* name) {
  Replacement* record = Pending(nullptr, name);
  if (record == nullptr) return DeleteFileA(name) ? 0 : GetLastError();
  if (DeleteFileA(record->temporary)) record->pending = false;
  return 0;
}

void AbandonReplacingFiles() {
  for (Replacement& r : replacements) {
    if (r.pending && DeleteFileA(r.temporary)) r.pending = false;
  }
}
