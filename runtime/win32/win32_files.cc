// The Windows target's text-file calls: KERNEL32, with the system's codes
// handed to the text layer; standard output goes to the console writer,
// and a failure while the I/O check is on is raised as the runtime's failure.
#include "runtime/common/caller_address.h"
#include "runtime/common/edition_policies.h"
#include "runtime/win32/console_writer.h"
#include "runtime/win32/exception_frames.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/replacing_files.h"
#include "runtime/win32/runtime_heap.h"

namespace {

constexpr DWORD kReadAndWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadAndWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

int OpenExisting(const char* name, intptr_t* handle) {
  HANDLE opened = CreateFileA(name, kReadAndWrite, kShareReadAndWrite, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  *handle = reinterpret_cast<intptr_t>(opened);
  return 0;
}

int Create(const char* name, ExistingFile existing, intptr_t* handle) {
  HANDLE created = nullptr;
  DWORD code = CreateReplacingFile(name, existing == ExistingFile::kReplaced, &created);
  if (code == 0) *handle = reinterpret_cast<intptr_t>(created);
  return static_cast<int>(code);
}

// Standard output has been written at once by the console writer.
int Commit(intptr_t handle) { return static_cast<int>(CommitReplacingFile(AsHandle(handle))); }

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  DWORD read = 0;
  BOOL ok = ReadFile(AsHandle(handle), buffer, size, &read, nullptr);
  *got = read;
  return ok ? 0 : static_cast<int>(GetLastError());
}

bool IsStandardHandle(intptr_t handle) {
  return AsHandle(handle) == GetStdHandle(STD_INPUT_HANDLE) ||
         AsHandle(handle) == GetStdHandle(STD_OUTPUT_HANDLE) ||
         AsHandle(handle) == GetStdHandle(STD_ERROR_HANDLE);
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  if (AsHandle(handle) == GetStdHandle(STD_OUTPUT_HANDLE)) {
    TheConsoleWriter.Write(reinterpret_cast<const char*>(bytes), size);
    *written = size;
    return 0;
  }
  DWORD done = 0;
  BOOL ok = WriteFile(AsHandle(handle), bytes, size, &done, nullptr);
  *written = done;
  return ok ? 0 : static_cast<int>(GetLastError());
}

int Close(intptr_t handle) {
  if (ClosedByCommit(AsHandle(handle))) return 0;
  return CloseHandle(AsHandle(handle)) ? 0 : static_cast<int>(GetLastError());
}
int Erase(const char* name) { return static_cast<int>(DeleteReplacedName(name)); }

// The same file is the same volume and file index, whatever the name.
bool SameFile(intptr_t handle, const char* name) {
  HANDLE named = CreateFileA(name, 0, kShareReadAndWrite | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION open_info, named_info;
  bool same = GetFileInformationByHandle(AsHandle(handle), &open_info) &&
              GetFileInformationByHandle(named, &named_info) &&
              open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
              open_info.nFileIndexHigh == named_info.nFileIndexHigh &&
              open_info.nFileIndexLow == named_info.nFileIndexLow;
  CloseHandle(named);
  return same;
}

// A failing file operation while the I/O check is on.
__attribute__((noinline)) void RaiseCheckedFailure(int code, CheckedFailure kind) {
  const void* caller = CALLER_ADDRESS();
  switch (kind) {
    case CheckedFailure::kFileNotFound:
      RaiseRunTimeFailure(ExceptionClass::kEFILENOTFOUND, caller, code);
    case CheckedFailure::kInvalidFileName:
      RaiseRunTimeFailure(ExceptionClass::kEINVALIDFILENAME, caller, code);
    case CheckedFailure::kInOut: break;
  }
  RaiseRunTimeFailure(ExceptionClass::kEINOUTERROR, caller, code);
}

uint8_t* TakeBuffer(uint32_t size) { return static_cast<uint8_t*>(AllocateFromHeap(size)); }
void GiveBackBuffer(uint8_t* buffer) { ReleaseToHeap(buffer); }

const EditionFiles kWin32Files = {
    kWin32TextPolicy,
    {OpenExisting, Create, Read, Write, Commit, Close, Erase,
     /*needs_line_flush=*/nullptr, IsStandardHandle, SameFile, RaiseCheckedFailure, TakeBuffer,
     GiveBackBuffer},
};

}  // namespace

const EditionFiles& Win32Files() { return kWin32Files; }
