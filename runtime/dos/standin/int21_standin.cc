// Interrupt 21h as this system stands in for it (int21.h), over the host
// layer: a host::Fault answered as DOS answers (the carry and DOS's error
// code; a full disk as a short write; a device's failure through the 24h
// handler), interrupts 00h and 23h as SIGFPE and SIGINT, and the files of 5Ah
// and 56h as temporary names that go with the process unless renamed.
#include <csignal>
#include <cstring>

#include "host/host_files.h"
#include "host/host_process.h"
#include "host/host_signals.h"
#include "host/temporary_name.h"
#include "runtime/dos/int21.h"
#include "runtime/dos_os2/image_offset.h"

namespace {

// The critical-error numbers that DOS hands the interrupt 24h handler.
enum : uint8_t {
  kCriticalWriteProtected = 0x00,
  kCriticalNotReady = 0x02,
  kCriticalWriteFault = 0x0A,
  kCriticalReadFault = 0x0B,
  kCriticalGeneralFailure = 0x0C,
};

// Where the stand-in puts the program segment prefix; the image follows it.
constexpr uint16_t kProgramSegmentPrefix = 0x1000;
constexpr uint16_t kHighestStandardHandle = 4;
constexpr size_t kNameRoom = 128;  // a DOS path and its zero

CommandTail command_tail;

// The names of 5Ah: G, the process's number in five digits of base 32 and a
// count in two, with the extension a DOS user deletes without a second thought.
uint32_t files_made = 0;

void MadeName(uint32_t process, uint32_t count, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  out[0] = 'G';
  for (int i = 0; i < 5; ++i) out[1 + i] = kDigits[(process >> (5 * (4 - i))) & 31];
  out[6] = kDigits[(count >> 5) & 31];
  out[7] = kDigits[count & 31];
  std::memcpy(out + 8, ".TMP", 5);
}

bool MadeHere(const char* name) {
  const char* base = std::strrchr(name, '/');
  base = base == nullptr ? name : base + 1;
  char expected[13];
  MadeName(host::ProcessId(), 0, expected);
  return std::strlen(base) == 12 && std::strncmp(base, expected, 6) == 0 &&
         std::strcmp(base + 8, ".TMP") == 0;
}

// Files that 56h moved aside: the old name still bears the file, which the
// new name bears as well.
struct MovedAside {
  bool used;
  char name[kNameRoom];
  char backup[kNameRoom];
};
MovedAside moved_aside[4];

MovedAside* AsideNamed(const char* name) {
  for (MovedAside& aside : moved_aside) {
    if (aside.used && std::strcmp(aside.name, name) == 0) return &aside;
  }
  return nullptr;
}

MovedAside* FreeAside() {
  for (MovedAside& aside : moved_aside) {
    if (!aside.used) return &aside;
  }
  return nullptr;
}
InterruptVector vectors[256];
void (*terminate_observer)(uint8_t status) = nullptr;

// The interrupts that a signal of this system raises. A division error may come while the
// ending of an earlier one runs, so SIGFPE is not held back during its routine.
struct SignalInterrupt {
  uint8_t interrupt;
  int signal;
  unsigned options;
};
constexpr SignalInterrupt kSignalInterrupts[] = {
    {0x00, SIGFPE, host::kSignalNotHeldBack},
    {0x23, SIGINT, host::kSignalPlain},
};
constexpr int kSignalInterruptCount = sizeof kSignalInterrupts / sizeof kSignalInterrupts[0];

// Per signal interrupt: whether the vector holds a routine of the program
// (else it stands for this system's own disposition of the signal).
bool claimed[kSignalInterruptCount];

int SignalIndex(uint8_t interrupt) {
  for (int i = 0; i < kSignalInterruptCount; ++i) {
    if (kSignalInterrupts[i].interrupt == interrupt) return i;
  }
  return -1;
}

// The vector value standing for this system's own disposition: a far pointer into
// the system's segment, never a routine of the program.
InterruptVector SystemVector(uint8_t interrupt) { return 0xF0000000u + interrupt; }

// A signal arrived: call the routine in its interrupt's vector, as the
// processor would, with the address of the interrupted instruction.
void RaiseInterrupt(int signal, siginfo_t* /*info*/, void* context) {
  for (const SignalInterrupt& entry : kSignalInterrupts) {
    if (entry.signal == signal) {
      reinterpret_cast<InterruptRoutine>(vectors[entry.interrupt])(
          host::InterruptedInstruction(context));
      return;
    }
  }
}

DosResult Ok(uint16_t ax) { return {false, ax}; }

// A failure of the device kind goes to the critical-error handler, which decides
// what the call returns; never a question to the user.
DosResult CriticalError(uint8_t error, uint8_t function) {
  auto handler = reinterpret_cast<CriticalErrorHandler>(vectors[0x24]);
  return {true, handler != nullptr ? handler(error, function) : uint16_t{kDosFailOnInt24}};
}

DosResult DosFailure(host::Fault fault, uint8_t function) {
  switch (fault) {
    case host::Fault::kFileNotFound: return {true, kDosFileNotFound};
    case host::Fault::kPathNotFound:
    case host::Fault::kBadName:
    case host::Fault::kLinkLoop: return {true, kDosPathNotFound};
    case host::Fault::kTooManyOpen: return {true, kDosTooManyOpenFiles};
    case host::Fault::kAccessDenied: return {true, kDosAccessDenied};
    case host::Fault::kInvalidHandle: return {true, kDosInvalidHandle};
    case host::Fault::kFileExists: return {true, kDosFileExists};
    case host::Fault::kSharingViolation: return {true, kDosSharingViolation};
    case host::Fault::kWriteProtected: return CriticalError(kCriticalWriteProtected, function);
    case host::Fault::kNotReady: return CriticalError(kCriticalNotReady, function);
    case host::Fault::kWriteFault:
    case host::Fault::kDeviceFull:
    case host::Fault::kBrokenPipe: return CriticalError(kCriticalWriteFault, function);
    case host::Fault::kReadFault: return CriticalError(kCriticalReadFault, function);
    case host::Fault::kTimedOut:
    case host::Fault::kGeneral: return CriticalError(kCriticalGeneralFailure, function);
    case host::Fault::kNone:
    case host::Fault::kDiskFull: break;
  }
  return {true, kDosGeneralFailure};
}

}  // namespace

DosResult DosCreateFile(const char* name, uint16_t /*attributes*/) {
  int fd = 0;
  host::Fault fault = host::CreateFile(name, host::CreateMode::kReplace, &fd);
  return fault == host::Fault::kNone ? Ok(static_cast<uint16_t>(fd)) : DosFailure(fault, 0x3C);
}

DosResult DosCreateTemporaryFile(char* path, uint16_t /*attributes*/) {
  const size_t folder = std::strlen(path);
  const uint32_t process = host::ProcessId();
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    MadeName(process, files_made++, path + folder);
    int fd = 0;
    host::Fault fault = host::CreateTemporary(path, &fd);
    if (fault == host::Fault::kNone) return Ok(static_cast<uint16_t>(fd));
    if (fault != host::Fault::kFileExists) {
      path[folder] = '\0';
      return DosFailure(fault, 0x5A);
    }
  }
  path[folder] = '\0';
  return {true, kDosAccessDenied};
}

DosResult DosRenameFile(const char* from, const char* to) {
  host::Fault fault = host::Fault::kNone;
  if (MovedAside* aside = AsideNamed(to)) {
    // The file the name still bears is the one moved aside: another takes its
    // place in one step, or the move is undone by dropping the second name.
    fault =
        std::strcmp(aside->backup, from) == 0 ? host::Delete(from) : host::Rename(from, to, true);
    if (fault == host::Fault::kNone) aside->used = false;
  } else if (!MadeHere(from) && std::strlen(from) < kNameRoom && std::strlen(to) < kNameRoom &&
             (aside = FreeAside()) != nullptr) {
    fault = host::LinkTemporary(from, to);
    if (fault == host::Fault::kNone) {
      std::strcpy(aside->name, from);
      std::strcpy(aside->backup, to);
      aside->used = true;
    } else if (fault == host::Fault::kAccessDenied || fault == host::Fault::kGeneral) {
      fault = host::Rename(from, to, false);  // a file system without second names for a file
    }
  } else {
    fault = host::Rename(from, to, false);
  }
  // DOS refuses a new name that is taken as it refuses access.
  if (fault == host::Fault::kFileExists) return {true, kDosAccessDenied};
  return fault == host::Fault::kNone ? Ok(0) : DosFailure(fault, 0x56);
}

DosResult DosCommitFile(uint16_t handle) {
  host::Fault fault = host::Sync(handle);
  return fault == host::Fault::kNone ? Ok(0) : DosFailure(fault, 0x68);
}

DosResult DosOpenFile(const char* name, uint8_t access) {
  int fd = 0;
  host::Fault fault = host::OpenExisting(name, (access & 0x03) != 0, &fd);
  return fault == host::Fault::kNone ? Ok(static_cast<uint16_t>(fd)) : DosFailure(fault, 0x3D);
}

DosResult DosCloseFile(uint16_t handle) {
  host::Fault fault = host::Close(handle);
  return fault == host::Fault::kNone ? Ok(0) : DosFailure(fault, 0x3E);
}

DosResult DosReadFile(uint16_t handle, void* buffer, uint16_t count) {
  uint32_t got = 0;
  host::Fault fault = host::Read(handle, buffer, count, &got);
  return fault == host::Fault::kNone ? Ok(static_cast<uint16_t>(got)) : DosFailure(fault, 0x3F);
}

DosResult DosWriteFile(uint16_t handle, const void* buffer, uint16_t count) {
  uint32_t written = 0;
  host::Fault fault = host::Write(handle, buffer, count, &written);
  // DOS reports a full disk as a write of fewer bytes, not as an error.
  if (fault == host::Fault::kNone || fault == host::Fault::kDiskFull)
    return Ok(static_cast<uint16_t>(written));
  return DosFailure(fault, 0x40);
}

DosResult DosDeleteFile(const char* name) {
  host::Fault fault = host::Delete(name);
  return fault == host::Fault::kNone ? Ok(0) : DosFailure(fault, 0x41);
}

// A FIFO that the program opens by its name streams as a device does; the
// standard handles that are pipes are redirection, which DOS makes with files.
DosResult DosDeviceInformation(uint16_t handle) {
  const host::FileKind kind = host::KindOf(handle);
  const bool device = kind == host::FileKind::kCharacterDevice ||
                      (kind == host::FileKind::kPipe && handle > kHighestStandardHandle);
  return Ok(device ? kDosCharacterDevice : 0);
}

void DosDirectConsoleOutput(char c) {
  uint32_t written = 0;
  host::Write(1, &c, 1, &written);
}

void DosTerminate(uint8_t status) {
  if (terminate_observer != nullptr) terminate_observer(status);
  host::ExitProcess(status);
}

void DosSetTerminateObserver(void (*observer)(uint8_t status)) { terminate_observer = observer; }

bool DosGetVerifyFlag() { return false; }

bool DosHandleNamesFile(uint16_t handle, const char* name) { return host::SameFile(handle, name); }

uint16_t DosGetProgramSegmentPrefix() { return kProgramSegmentPrefix; }

FarPointer DosCodeAddress(const void* code) {
  const uint32_t offset = ImageOffset(code);
  return {static_cast<uint16_t>(kProgramSegmentPrefix + 0x10 + (offset >> 16) * 0x1000),
          static_cast<uint16_t>(offset & 0xFFFF)};
}

InterruptVector DosGetVector(uint8_t interrupt) {
  int i = SignalIndex(interrupt);
  if (i >= 0 && !claimed[i]) return SystemVector(interrupt);
  return vectors[interrupt];
}

void DosSetVector(uint8_t interrupt, InterruptVector handler) {
  int i = SignalIndex(interrupt);
  if (i < 0) {
    vectors[interrupt] = handler;
    return;
  }
  const SignalInterrupt& entry = kSignalInterrupts[i];
  if (handler == SystemVector(interrupt)) {
    if (claimed[i]) {
      claimed[i] = false;
      host::ReleaseSignal(entry.signal);
    }
    return;
  }
  vectors[interrupt] = handler;
  if (!claimed[i]) {
    host::ClaimSignal(entry.signal, RaiseInterrupt, entry.options);
    claimed[i] = true;
  }
}

const CommandTail& DosCommandTail() { return command_tail; }

void StartDosProcess(int argc, char** argv) {
  host::PrepareProcess();
  for (MovedAside& aside : moved_aside) aside.used = false;
  size_t length = 0;
  auto append = [&](const char* text) {
    for (; *text != '\0' && length < sizeof command_tail.text; ++text)
      command_tail.text[length++] = *text;
  };
  for (int i = 1; i < argc; ++i) {
    if (i > 1) append(" ");
    append(argv[i]);
  }
  command_tail.length = static_cast<uint8_t>(length);
}
