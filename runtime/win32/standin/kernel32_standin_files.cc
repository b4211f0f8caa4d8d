// KERNEL32 as this system stands in for it: files and the standard handles.
// Handles of files are this system's file descriptors (kernel32_standin.h).
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "host/host_files.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/standin/kernel32_standin.h"

using kernel32_standin::Answer;
using kernel32_standin::Descriptor;
using kernel32_standin::ERROR_INVALID_HANDLE;
using kernel32_standin::ERROR_INVALID_NAME;
using kernel32_standin::FollowConsoleCursor;
using kernel32_standin::HandleOf;
using kernel32_standin::IsConsole;
using kernel32_standin::last_error;

namespace {

// Windows refuses the wildcards and the other reserved characters in a name,
// which this system's file names may hold.
bool ValidFileName(LPCSTR name) {
  if (std::strpbrk(name, "\"*<>?|") == nullptr) return true;
  last_error = ERROR_INVALID_NAME;
  return false;
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/,
                          LPSECURITY_ATTRIBUTES /*security*/, DWORD creation, DWORD /*flags*/,
                          HANDLE /*template_file*/) {
  if (!ValidFileName(name)) return INVALID_HANDLE_VALUE;
  if (strcasecmp(name, "NUL") == 0) name = "/dev/null";  // the system's null device
  int fd = -1;
  host::Fault fault;
  if (creation == CREATE_ALWAYS || creation == CREATE_NEW) {
    fault = host::CreateFile(
        name, creation == CREATE_NEW ? host::CreateMode::kKeepExisting : host::CreateMode::kReplace,
        &fd);
  } else if (access == 0) {
    fault = host::OpenForQuery(name, &fd);
  } else {
    fault = host::OpenExisting(name, (access & GENERIC_WRITE) != 0, &fd);
  }
  return Answer(fault) ? HandleOf(fd) : INVALID_HANDLE_VALUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read,
                     LPOVERLAPPED /*overlapped*/) {
  uint32_t got = 0;
  BOOL ok = Answer(host::Read(Descriptor(file), buffer, count, &got));
  *read = got;
  return ok;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
                      LPOVERLAPPED /*overlapped*/) {
  uint32_t done = 0;
  BOOL ok = Answer(host::Write(Descriptor(file), buffer, count, &done));
  *written = done;
  if (IsConsole(file)) FollowConsoleCursor(static_cast<const char*>(buffer), done);
  return ok;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) { return Answer(host::Sync(Descriptor(file))); }

DWORD WINAPI GetFileType(HANDLE file) {
  switch (host::KindOf(Descriptor(file))) {
    case host::FileKind::kDisk: return FILE_TYPE_DISK;
    case host::FileKind::kCharacterDevice: return FILE_TYPE_CHAR;
    case host::FileKind::kPipe: return FILE_TYPE_PIPE;
  }
  return FILE_TYPE_UNKNOWN;
}

// This system's paths serve as Windows' paths, unchanged.
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD size, DWORD /*flags*/) {
  char final_path[4096];
  if (!host::FinalPath(Descriptor(file), final_path, sizeof final_path)) {
    Answer(host::Fault::kInvalidHandle);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(std::strlen(final_path));
  if (length + 1 > size) return length + 1;
  std::memcpy(path, final_path, length + 1);
  return length;
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!ValidFileName(from) || !ValidFileName(to)) return false;
  host::Fault fault = host::Rename(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
  // The system tells a taken name by this code when moving.
  if (fault == host::Fault::kFileExists) {
    last_error = ERROR_ALREADY_EXISTS;
    return false;
  }
  return Answer(fault);
}

BOOL WINAPI CloseHandle(HANDLE object) { return Answer(host::Close(Descriptor(object))); }
BOOL WINAPI DeleteFileA(LPCSTR name) { return ValidFileName(name) && Answer(host::Delete(name)); }

namespace {

// The standard handles as SetStdHandle leaves them: at first this system's 0, 1 and 2.
HANDLE standard_handles[3] = {HandleOf(0), HandleOf(1), HandleOf(2)};

int StandardIndex(DWORD which) {
  if (which == STD_INPUT_HANDLE) return 0;
  if (which == STD_OUTPUT_HANDLE) return 1;
  if (which == STD_ERROR_HANDLE) return 2;
  return -1;
}

}  // namespace

HANDLE WINAPI GetStdHandle(DWORD which) {
  const int index = StandardIndex(which);
  if (index >= 0) return standard_handles[index];
  last_error = ERROR_INVALID_HANDLE;
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI SetStdHandle(DWORD which, HANDLE handle) {
  const int index = StandardIndex(which);
  if (index < 0) return Answer(host::Fault::kInvalidHandle);
  standard_handles[index] = handle;
  return Answer(host::Fault::kNone);
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  uint64_t device = 0, index = 0;
  if (!host::FileIdentity(Descriptor(file), &device, &index))
    return Answer(host::Fault::kInvalidHandle);
  *information = BY_HANDLE_FILE_INFORMATION{};
  information->dwVolumeSerialNumber = static_cast<DWORD>(device);
  information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  information->nFileIndexLow = static_cast<DWORD>(index);
  return Answer(host::Fault::kNone);
}
