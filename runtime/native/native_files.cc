// The native edition's files. A nodelist is read through the list reader
// (a plain file, an archive or compressed data, standard input) and checked
// against its header as it is read; other files are opened plainly. A
// created file is written straight with write(2) and put in place whole by
// the host layer's replacement. Codes are the system's errno values, but
// kNameTaken for a name that was to stay free, and kListFailure for what the
// list reader refuses, told in words by its reason.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/host/host_files.h"
#include "runtime/native/list_check.h"
#include "runtime/native/list_reader.h"
#include "runtime/native/newest_list.h"
#include "runtime/target_policies.h"

namespace {

// A list's handle lies above every descriptor of the system.
constexpr intptr_t kFirstListHandle = intptr_t{1} << 24;
constexpr int kListFailure = 100000;
constexpr int kLists = 4;

struct ListSlot {
  bool open = false;
  native::ListReader reader;
  native::ListCheck check;
  bool checked = false;
  native::ListCheckResult result;
};
ListSlot lists[kLists];

// The words of the last failure of the list reader.
char list_reason[256];

ListSlot* ListOf(intptr_t handle) {
  const intptr_t index = handle - kFirstListHandle;
  return index >= 0 && index < kLists && lists[index].open ? &lists[index] : nullptr;
}

int ListFailure(const std::string& reason, int system_error) {
  if (system_error != 0) return system_error;
  std::strncpy(list_reason, reason.c_str(), sizeof list_reason - 1);
  return kListFailure;
}

int FromFault(host::Fault fault) {
  switch (fault) {
    case host::Fault::kNone: return 0;
    case host::Fault::kFileNotFound:
    case host::Fault::kPathNotFound: return ENOENT;
    case host::Fault::kTooManyOpen: return EMFILE;
    case host::Fault::kAccessDenied: return EACCES;
    case host::Fault::kInvalidHandle: return EBADF;
    case host::Fault::kBadName: return ENAMETOOLONG;
    case host::Fault::kWriteProtected: return EROFS;
    case host::Fault::kNotReady: return ENXIO;
    case host::Fault::kBrokenPipe: return EPIPE;
    case host::Fault::kDiskFull: return ENOSPC;
    case host::Fault::kFileExists: return kNameTaken;
    case host::Fault::kSharingViolation: return ETXTBSY;
    case host::Fault::kReadFault:
    case host::Fault::kWriteFault:
    case host::Fault::kGeneral: break;
  }
  return EIO;
}

bool IsStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

int OpenList(const char* name, intptr_t* handle) {
  for (int i = 0; i < kLists; ++i) {
    ListSlot& list = lists[i];
    if (list.open) continue;
    std::string path = name;
    if (!IsStandardStream(name)) {
      native::ChosenList chosen = native::ChooseList(path);
      if (!chosen.ok()) return ListFailure(chosen.reason, chosen.system_error);
      path = chosen.path;
    }
    native::ListError error = list.reader.Open(path);
    if (!error.ok()) return ListFailure(error.reason, error.system_error);
    list.check = native::ListCheck();
    list.checked = false;
    list.open = true;
    *handle = kFirstListHandle + i;
    return 0;
  }
  return EMFILE;
}

int OpenExisting(const char* name, intptr_t* handle) {
  int fd = -1;
  const int code = FromFault(host::OpenExisting(name, false, &fd));
  if (code == 0) *handle = fd;
  return code;
}

int Create(const char* name, ExistingFile existing, intptr_t* handle) {
  if (IsStandardStream(name)) {
    *handle = 1;
    return 0;
  }
  int fd = -1;
  const host::CreateMode mode =
      existing == ExistingFile::kKept ? host::CreateMode::kKeepExisting : host::CreateMode::kReplace;
  const int code = FromFault(host::CreateReplacement(name, mode, &fd));
  if (code == 0) *handle = fd;
  return code;
}

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  if (ListSlot* list = ListOf(handle)) {
    size_t read = 0;
    native::ListError error = list->reader.Read(buffer, size, &read);
    if (!error.ok()) return ListFailure(error.reason, error.system_error);
    list->check.Feed(buffer, read);
    *got = static_cast<uint32_t>(read);
    return 0;
  }
  ssize_t n;
  do n = read(static_cast<int>(handle), buffer, size);
  while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  *got = static_cast<uint32_t>(n);
  return 0;
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  *written = 0;
  while (*written < size) {
    ssize_t n = write(static_cast<int>(handle), bytes + *written, size - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    *written += static_cast<uint32_t>(n);
  }
  return 0;
}

bool IsStandardHandle(intptr_t handle) { return handle <= 2; }

// Standard output has nothing to put in place.
int Commit(intptr_t handle) {
  return IsStandardHandle(handle) ? 0 : FromFault(host::Commit(static_cast<int>(handle)));
}

int Close(intptr_t handle) {
  if (ListSlot* list = ListOf(handle)) {
    list->reader.Close();
    list->open = false;
    return 0;
  }
  return FromFault(host::Close(static_cast<int>(handle)));
}

int Erase(const char* name) { return IsStandardStream(name) ? 0 : FromFault(host::Delete(name)); }

bool SameFile(intptr_t handle, const char* name) {
  const ListSlot* list = ListOf(handle);
  const int fd = list != nullptr ? list->reader.fd() : static_cast<int>(handle);
  return fd >= 0 && host::SameFile(fd, name);
}

uint8_t* TakeBuffer(uint32_t size) { return new uint8_t[size]; }
void GiveBackBuffer(uint8_t* buffer) { delete[] buffer; }

const char* Reason(int code) {
  static char text[256];
  if (code == kListFailure) return list_reason;
  if (code == kNameTaken) return "the name is taken";
  std::strncpy(text, native::SystemErrorText(code).c_str(), sizeof text - 1);
  return text;
}

ListCheck CheckOf(intptr_t handle) {
  ListSlot* list = ListOf(handle);
  if (list == nullptr) return ListCheck{};
  if (!list->checked) {
    list->result = list->check.Finish();
    list->checked = true;
  }
  ListCheck check;
  switch (list->result.verdict) {
    case native::ListVerdict::kUnchecked: check.verdict = ListCheck::kUnchecked; break;
    case native::ListVerdict::kMatches: check.verdict = ListCheck::kMatches; break;
    case native::ListVerdict::kMismatch: check.verdict = ListCheck::kMismatch; break;
  }
  check.stated = list->result.stated_crc;
  check.computed = list->result.computed_crc;
  return check;
}

const TextTarget kNativeTarget = {
    kNativeTextPolicy,
    {OpenExisting, OpenList, Create, Read, Write, Commit, Close, Erase, /*needs_line_flush=*/nullptr,
     IsStandardHandle, SameFile, /*raise_checked=*/nullptr, TakeBuffer, GiveBackBuffer, Reason, CheckOf},
};

}  // namespace

const TextTarget& NativeTextTarget() { return kNativeTarget; }
