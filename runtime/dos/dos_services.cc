#include "runtime/dos/dos_services.h"

#include <cstring>

#include "runtime/host/host_files.h"

namespace {

// DOS error codes and critical-error numbers.
enum : uint16_t {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kGeneralFailure = 31,
  kFailOnInt24 = 83,
};
enum : uint8_t {
  kCriticalWriteProtected = 0x00,
  kCriticalNotReady = 0x02,
  kCriticalWriteFault = 0x0A,
  kCriticalReadFault = 0x0B,
  kCriticalGeneralFailure = 0x0C,
};

CommandTail command_tail;
InterruptVector vectors[256];

DosResult Ok(uint16_t ax) { return {false, ax}; }

// A failure of the device kind goes to the critical-error handler, which decides
// what the call returns; never a question to the user.
DosResult CriticalError(uint8_t error, uint8_t function) {
  auto handler = reinterpret_cast<CriticalErrorHandler>(vectors[0x24]);
  return {true, handler != nullptr ? handler(error, function) : uint16_t{kFailOnInt24}};
}

DosResult Failure(host::Fault fault, uint8_t function) {
  switch (fault) {
    case host::Fault::kFileNotFound: return {true, kFileNotFound};
    case host::Fault::kPathNotFound:
    case host::Fault::kBadName: return {true, kPathNotFound};
    case host::Fault::kTooManyOpen: return {true, kTooManyOpenFiles};
    case host::Fault::kAccessDenied: return {true, kAccessDenied};
    case host::Fault::kInvalidHandle: return {true, kInvalidHandle};
    case host::Fault::kWriteProtected: return CriticalError(kCriticalWriteProtected, function);
    case host::Fault::kNotReady: return CriticalError(kCriticalNotReady, function);
    case host::Fault::kWriteFault:
    case host::Fault::kBrokenPipe: return CriticalError(kCriticalWriteFault, function);
    case host::Fault::kReadFault: return CriticalError(kCriticalReadFault, function);
    case host::Fault::kGeneral: return CriticalError(kCriticalGeneralFailure, function);
    case host::Fault::kNone:
    case host::Fault::kDiskFull: break;
  }
  return {true, kGeneralFailure};
}

}  // namespace

DosResult DosCreateFile(const char* name, uint16_t /*attributes*/) {
  int fd = 0;
  host::Fault fault = host::Create(name, &fd);
  return fault == host::Fault::kNone ? Ok(static_cast<uint16_t>(fd)) : Failure(fault, 0x3C);
}

DosResult DosOpenFile(const char* name, uint8_t access) {
  int fd = 0;
  host::Fault fault = host::OpenExisting(name, (access & 0x03) != 0, &fd);
  return fault == host::Fault::kNone ? Ok(static_cast<uint16_t>(fd)) : Failure(fault, 0x3D);
}

DosResult DosCloseFile(uint16_t handle) {
  host::Fault fault = host::Close(handle);
  return fault == host::Fault::kNone ? Ok(0) : Failure(fault, 0x3E);
}

DosResult DosReadFile(uint16_t handle, void* buffer, uint16_t count) {
  uint32_t got = 0;
  host::Fault fault = host::Read(handle, buffer, count, &got);
  return fault == host::Fault::kNone ? Ok(static_cast<uint16_t>(got)) : Failure(fault, 0x3F);
}

DosResult DosWriteFile(uint16_t handle, const void* buffer, uint16_t count) {
  uint32_t written = 0;
  host::Fault fault = host::Write(handle, buffer, count, &written);
  // DOS reports a full disk as a write of fewer bytes, not as an error.
  if (fault == host::Fault::kNone || fault == host::Fault::kDiskFull) return Ok(static_cast<uint16_t>(written));
  return Failure(fault, 0x40);
}

DosResult DosDeleteFile(const char* name) {
  host::Fault fault = host::Delete(name);
  return fault == host::Fault::kNone ? Ok(0) : Failure(fault, 0x41);
}

DosResult DosDeviceInformation(uint16_t handle) {
  return Ok(host::KindOf(handle) == host::FileKind::kCharacterDevice ? kDosCharacterDevice : 0);
}

void DosDirectConsoleOutput(char c) {
  uint32_t written = 0;
  host::Write(1, &c, 1, &written);
}

void DosTerminate(uint8_t status) { host::ExitProcess(status); }

bool DosGetVerifyFlag() { return false; }

bool DosHandleNamesFile(uint16_t handle, const char* name) { return host::SameFile(handle, name); }

InterruptVector DosGetVector(uint8_t interrupt) { return vectors[interrupt]; }
void DosSetVector(uint8_t interrupt, InterruptVector handler) { vectors[interrupt] = handler; }

const CommandTail& DosCommandTail() { return command_tail; }

void DosProcessStart(int argc, char** argv) {
  host::PrepareProcess();
  size_t length = 0;
  auto append = [&](const char* text) {
    for (; *text != '\0' && length < sizeof command_tail.text; ++text) command_tail.text[length++] = *text;
  };
  for (int i = 1; i < argc; ++i) {
    if (i > 1) append(" ");
    append(argv[i]);
  }
  command_tail.length = static_cast<uint8_t>(length);
}
