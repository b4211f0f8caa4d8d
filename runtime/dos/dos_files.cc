// The DOS target's text-file calls: interrupt 21h functions, with DOS's own
// codes handed to the text layer.
#include "runtime/common/edition_policies.h"
#include "runtime/dos/dos_pending_files.h"
#include "runtime/dos/int21.h"

namespace {

constexpr uint8_t kReadOnlyCompatibility = 0x00;
constexpr intptr_t kHighestStandardHandle = 4;  // standard input, output, error, auxiliary, printer

int OpenExisting(const char* name, intptr_t* handle) {
  DosResult r = DosOpenFile(name, kReadOnlyCompatibility);
  *handle = r.ax;
  return ErrorCodeOf(r);
}

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  DosResult r = DosReadFile(static_cast<uint16_t>(handle), buffer, static_cast<uint16_t>(size));
  *got = r.carry ? 0 : r.ax;
  return ErrorCodeOf(r);
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  DosResult r = DosWriteFile(static_cast<uint16_t>(handle), bytes, static_cast<uint16_t>(size));
  *written = r.carry ? 0 : r.ax;
  return ErrorCodeOf(r);
}

bool IsCharacterDevice(intptr_t handle) {
  DosResult r = DosDeviceInformation(static_cast<uint16_t>(handle));
  return !r.carry && (r.ax & kDosCharacterDevice) != 0;
}

bool IsStandardHandle(intptr_t handle) { return handle <= kHighestStandardHandle; }

bool SameFile(intptr_t handle, const char* name) {
  return DosHandleNamesFile(static_cast<uint16_t>(handle), name);
}

const EditionFiles kDosFiles = {
    kDosTextPolicy,
    // Created files are written under a made name and put in place at the
    // commit (dos_pending_files.h).
    {OpenExisting, CreatePendingFile, Read, Write, CommitPendingFile, ClosePendingFile,
     ErasePendingFile, IsCharacterDevice, IsStandardHandle, SameFile,
     /*raise_checked=*/nullptr, /*take_buffer=*/nullptr, /*give_back_buffer=*/nullptr},
};

}  // namespace

const EditionFiles& DosFiles() { return kDosFiles; }
