// The OS/2 target's text-file calls: DOSCALLS, with the codes kept as the
// runtime keeps them.
#include "runtime/common/edition_policies.h"
#include "runtime/os2/doscalls.h"

namespace {

constexpr intptr_t kHighestStandardHandle = 2;

// The runtime keeps the system's codes, but "open failed" means not found,
// and codes above 88 are kept negated.
int Stored(APIRET code) {
  if (code == ERROR_OPEN_FAILED) return 2;
  if (code > 88) return -static_cast<int>(code);
  return static_cast<int>(code);
}

APIRET Open(const char* name, intptr_t* handle, ULONG flags, ULONG mode) {
  HFILE opened = 0;
  ULONG action = 0;
  APIRET code = DosOpen(name, &opened, &action, 0, FILE_NORMAL, flags, mode, nullptr);
  *handle = opened;
  return code;
}

int OpenExisting(const char* name, intptr_t* handle) {
  return Stored(Open(name, handle, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                     OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE));
}

int Create(const char* name, ExistingFile existing, intptr_t* handle) {
  const ULONG if_exists =
      existing == ExistingFile::kKept ? OPEN_ACTION_FAIL_IF_EXISTS : OPEN_ACTION_REPLACE_IF_EXISTS;
  APIRET code = Open(name, handle, OPEN_ACTION_CREATE_IF_NEW | if_exists,
                     OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE);
  // Told to fail where the file exists, the system's "open failed" means the name is taken.
  if (code == ERROR_OPEN_FAILED) return static_cast<int>(ERROR_FILE_EXISTS);
  return Stored(code);
}

int Commit(intptr_t handle) { return Stored(DosResetBuffer(static_cast<HFILE>(handle))); }

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  ULONG actual = 0;
  APIRET code = DosRead(static_cast<HFILE>(handle), buffer, size, &actual);
  *got = actual;
  return Stored(code);
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  ULONG actual = 0;
  APIRET code = DosWrite(static_cast<HFILE>(handle), bytes, size, &actual);
  *written = actual;
  return Stored(code);
}

int Close(intptr_t handle) { return Stored(DosClose(static_cast<HFILE>(handle))); }
int Erase(const char* name) { return Stored(DosDelete(name)); }

// Character devices and pipes are written out at every line end; so is a
// handle whose type cannot be told.
bool NeedsLineFlush(intptr_t handle) {
  ULONG type = 0, attributes = 0;
  if (DosQueryHType(static_cast<HFILE>(handle), &type, &attributes) != 0) return true;
  return (type & 0xFF) == HANDTYPE_DEVICE || (type & 0xFF) == HANDTYPE_PIPE;
}

bool IsStandardHandle(intptr_t handle) { return handle <= kHighestStandardHandle; }

bool SameFile(intptr_t handle, const char* name) {
  return DosHandleNamesFile(static_cast<HFILE>(handle), name);
}

const EditionFiles kOs2Files = {
    kOs2TextPolicy,
    {OpenExisting, Create, Read, Write, Commit, Close, Erase, NeedsLineFlush, IsStandardHandle,
     SameFile,
     /*raise_checked=*/nullptr, /*take_buffer=*/nullptr,
     /*give_back_buffer=*/nullptr},
};

}  // namespace

const EditionFiles& Os2Files() { return kOs2Files; }
