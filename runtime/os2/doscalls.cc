#include "runtime/os2/doscalls.h"

#include <string>

#include "runtime/host/host_files.h"

namespace {

enum : APIRET {
  NO_ERROR = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_BROKEN_PIPE = 109,
  ERROR_DISK_FULL = 112,
  ERROR_FILENAME_EXCED_RANGE = 206,
};

std::string command_line_area;

APIRET Code(host::Fault fault) {
  switch (fault) {
    case host::Fault::kNone: return NO_ERROR;
    case host::Fault::kFileNotFound: return ERROR_FILE_NOT_FOUND;
    case host::Fault::kPathNotFound: return ERROR_PATH_NOT_FOUND;
    case host::Fault::kTooManyOpen: return ERROR_TOO_MANY_OPEN_FILES;
    case host::Fault::kAccessDenied: return ERROR_ACCESS_DENIED;
    case host::Fault::kInvalidHandle: return ERROR_INVALID_HANDLE;
    case host::Fault::kBadName: return ERROR_FILENAME_EXCED_RANGE;
    case host::Fault::kWriteProtected: return ERROR_WRITE_PROTECT;
    case host::Fault::kNotReady: return ERROR_NOT_READY;
    case host::Fault::kReadFault: return ERROR_READ_FAULT;
    case host::Fault::kWriteFault: return ERROR_WRITE_FAULT;
    case host::Fault::kBrokenPipe: return ERROR_BROKEN_PIPE;
    case host::Fault::kDiskFull: return ERROR_DISK_FULL;
    case host::Fault::kGeneral: return ERROR_GEN_FAILURE;
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG /*size*/, ULONG /*attributes*/,
               ULONG open_flags, ULONG open_mode, void* /*extended_attributes*/) {
  int fd = 0;
  host::Fault fault;
  if (open_flags & OPEN_ACTION_REPLACE_IF_EXISTS) {
    fault = host::Create(name, &fd);
  } else {
    fault = host::OpenExisting(name, (open_mode & 0x3) != OPEN_ACCESS_READONLY, &fd);
    // Told to fail when the file is new, the system says the open failed.
    if (fault == host::Fault::kFileNotFound && !(open_flags & OPEN_ACTION_CREATE_IF_NEW)) return ERROR_OPEN_FAILED;
  }
  if (fault != host::Fault::kNone) return Code(fault);
  *handle = static_cast<HFILE>(fd);
  *action = 1;
  return NO_ERROR;
}

APIRET DosRead(HFILE handle, void* buffer, ULONG count, ULONG* actual) {
  uint32_t got = 0;
  APIRET code = Code(host::Read(static_cast<int>(handle), buffer, count, &got));
  *actual = got;
  return code;
}

APIRET DosWrite(HFILE handle, const void* buffer, ULONG count, ULONG* actual) {
  uint32_t written = 0;
  host::Fault fault = host::Write(static_cast<int>(handle), buffer, count, &written);
  *actual = written;
  // A full disk takes what fits and reports no error; the caller sees fewer bytes.
  return fault == host::Fault::kDiskFull ? NO_ERROR : Code(fault);
}

APIRET DosClose(HFILE handle) { return Code(host::Close(static_cast<int>(handle))); }
APIRET DosDelete(const char* name) { return Code(host::Delete(name)); }

APIRET DosQueryHType(HFILE handle, ULONG* type, ULONG* attributes) {
  switch (host::KindOf(static_cast<int>(handle))) {
    case host::FileKind::kDisk: *type = HANDTYPE_FILE; break;
    case host::FileKind::kCharacterDevice: *type = HANDTYPE_DEVICE; break;
    case host::FileKind::kPipe: *type = HANDTYPE_PIPE; break;
  }
  *attributes = 0;
  return NO_ERROR;
}

void DosExit(ULONG /*action*/, ULONG result) { host::ExitProcess(static_cast<int>(result)); }

bool DosHandleNamesFile(HFILE handle, const char* name) { return host::SameFile(static_cast<int>(handle), name); }

const char* DosCommandLineArea() { return command_line_area.c_str(); }

void DosProcessStart(int argc, char** argv) {
  host::PrepareProcess();
  command_line_area = argc > 0 ? argv[0] : "";
  command_line_area.push_back('\0');
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line_area.push_back(' ');
    command_line_area += argv[i];
  }
  // c_str() adds the zero byte that ends the argument string.
}
