// The DOS services (interrupt 21h) that the runtime calls. The DOS program
// links the real ones (int21_dos.cc, interrupt 21h itself); on this system
// int21_standin.cc stands in for them. Each call returns what DOS leaves in the
// registers: the carry flag set on failure, with the error code in AX, or the
// call's result in AX.
#pragma once

#include <cstdint>

struct DosResult {
  bool carry;
  uint16_t ax;
};

// The code the runtime stores for a call: DOS's error code when the call
// failed, else 0.
inline int ErrorCodeOf(DosResult result) { return result.carry ? result.ax : 0; }

// DOS's error codes, as a failing call leaves them in AX.
enum DosErrorCode : uint16_t {
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosGeneralFailure = 31,
  kDosSharingViolation = 32,
  kDosFileExists = 80,
  kDosFailOnInt24 = 83,  // a critical error (interrupt 24h) failed the call
};

DosResult DosCreateFile(const char* name, uint16_t attributes);  // 3Ch
// 5Ah: `path` is a folder ending in a separator with room for 13 more bytes,
// where DOS appends the name it made for the new file; AX = the handle.
DosResult DosCreateTemporaryFile(char* path, uint16_t attributes);  // 5Ah
DosResult DosOpenFile(const char* name, uint8_t access);            // 3Dh
DosResult DosRenameFile(const char* from,
                        const char* to);  // 56h: never over a file of the new name
DosResult DosCloseFile(uint16_t handle);  // 3Eh
DosResult DosReadFile(uint16_t handle, void* buffer, uint16_t count);  // 3Fh: AX = bytes read
DosResult DosWriteFile(uint16_t handle, const void* buffer,
                       uint16_t count);           // 40h: AX = bytes written
DosResult DosDeleteFile(const char* name);        // 41h
DosResult DosDeviceInformation(uint16_t handle);  // 4400h: AX = device word
DosResult DosCommitFile(uint16_t handle);         // 68h
void DosDirectConsoleOutput(char c);              // 06h
[[noreturn]] void DosTerminate(uint8_t status);   // 4Ch
bool DosGetVerifyFlag();                          // 54h

uint16_t DosGetProgramSegmentPrefix();  // 62h

// Interrupt vectors (35h get, 25h set), far pointers kept as opaque values.
using InterruptVector = uintptr_t;
InterruptVector DosGetVector(uint8_t interrupt);                // 35h
void DosSetVector(uint8_t interrupt, InterruptVector handler);  // 25h

// An interrupt routine of the program, called with the return address that was
// pushed for it: the faulting instruction for a division error, the address
// after the INT instruction for a software interrupt.
using InterruptRoutine = void (*)(const void* return_address);

// On this system two interrupts come from signals: 00h is SIGFPE (a division
// error, or a SIGFPE sent from outside) and 23h is SIGINT (the break). Their
// vectors are the signals' dispositions: while a vector holds a routine of the
// program, the signal calls it; the value that 35h gives for a vector the
// program has not set stands for this system's own disposition of the signal, and
// setting that value again puts that disposition back exactly. The other
// vectors are a table; DOS calls the one of 24h on a critical error.
//
// On DOS a vector that the program sets to one of its routines points at an
// entry of the start-up code (dos_start.S) that calls the routine with the
// return address made relative to the program's segment; 35h gives real far
// pointers, and setting a value that 35h gave puts that pointer back exactly.
// The critical-error entry does not return to DOS: it calls the handler and
// ends the failing call itself, with carry set and the handler's code in AX.

// What an interrupt 24h handler is called with when a DOS call meets a critical
// error (error number 0 to 12 in `error`, the failing function in `function`);
// it returns the error code that the failing call hands back with carry set.
using CriticalErrorHandler = uint16_t (*)(uint8_t error, uint8_t function);

// The device-information bit for a character device.
inline constexpr uint16_t kDosCharacterDevice = 0x80;

// On this system, 5Ah names its files GPPPPPNN.TMP after the process's number
// (PPPPP) and a count (NN). A name that 5Ah made, or that 56h gave an old file,
// goes with the process when a signal ends it (DOS has no such ending) unless
// it was renamed or deleted first. 56h gives a file that the program did not
// make its new name as a second one: the old name keeps bearing it until
// another file is renamed to it, which replaces it in one step, or until the
// program renames the file back. So a file that is put in place by "old name
// to a backup name, new file to the name" is never missing on this system, even
// between the two renames.

// Whether `name` is the very file that `handle` has open (links and other
// spellings of one file included): on this system the host layer's answer, on DOS the
// names compared as DOS spells them in full (60h).
bool DosHandleNamesFile(uint16_t handle, const char* name);

// A code address as the processor sees it: the program's image is loaded at the
// paragraph after the program segment prefix, in code segments of 64 KB.
struct FarPointer {
  uint16_t segment;
  uint16_t offset;
};
FarPointer DosCodeAddress(const void* code);

// Test seam: called by function 4Ch just before the process ends, with the
// status. Tests look at the vectors there; nothing else sets it.
void DosSetTerminateObserver(void (*observer)(uint8_t status));

// The program segment prefix's command tail: the length byte at offset 80h and
// that many characters from 81h.
struct CommandTail {
  uint8_t length;
  char text[127];
};
const CommandTail& DosCommandTail();

// The start of the DOS program. On DOS the start-up code has taken the command
// tail from the program segment prefix already, and the arguments are not
// used. On this system the arguments become the command tail, joined with one
// blank each and cut at 127 characters.
void StartDosProcess(int argc, char** argv);
