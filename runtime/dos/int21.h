// The DOS services (interrupt 21h) as this host stands in for them. Each call
// returns what DOS leaves in the registers: the carry flag set on failure, with
// the error code in AX, or the call's result in AX.
#pragma once

#include <cstdint>

struct DosResult {
  bool carry;
  uint16_t ax;
};

DosResult DosCreateFile(const char* name, uint16_t attributes);             // 3Ch
DosResult DosCreateNewFile(const char* name, uint16_t attributes);          // 5Bh: fails where the name is taken
DosResult DosOpenFile(const char* name, uint8_t access);                    // 3Dh
DosResult DosCloseFile(uint16_t handle);                                    // 3Eh
DosResult DosReadFile(uint16_t handle, void* buffer, uint16_t count);       // 3Fh: AX = bytes read
DosResult DosWriteFile(uint16_t handle, const void* buffer, uint16_t count); // 40h: AX = bytes written
DosResult DosDeleteFile(const char* name);                                  // 41h
DosResult DosDeviceInformation(uint16_t handle);                            // 4400h: AX = device word
DosResult DosCommitFile(uint16_t handle);                                   // 68h
void DosDirectConsoleOutput(char c);                                        // 06h
[[noreturn]] void DosTerminate(uint8_t status);                             // 4Ch
bool DosGetVerifyFlag();                                                    // 54h

uint16_t DosGetProgramSegmentPrefix();                                      // 62h

// Interrupt vectors (35h get, 25h set), far pointers kept as opaque values.
using InterruptVector = uintptr_t;
InterruptVector DosGetVector(uint8_t interrupt);                            // 35h
void DosSetVector(uint8_t interrupt, InterruptVector handler);              // 25h

// An interrupt routine of the program, called with the return address that was
// pushed for it: the faulting instruction for a division error, the address
// after the INT instruction for a software interrupt.
using InterruptRoutine = void (*)(const void* return_address);

// On this host two interrupts come from signals: 00h is SIGFPE (a division
// error, or a SIGFPE sent from outside) and 23h is SIGINT (the break). Their
// vectors are the signals' dispositions: while a vector holds a routine of the
// program, the signal calls it; the value that 35h gives for a vector the
// program has not set stands for the host's own disposition of the signal, and
// setting that value again puts that disposition back exactly. The other
// vectors are a table; DOS calls the one of 24h on a critical error.

// What an interrupt 24h handler is called with when a DOS call meets a critical
// error (error number 0 to 12 in `error`, the failing function in `function`);
// it returns the error code that the failing call hands back with carry set.
using CriticalErrorHandler = uint16_t (*)(uint8_t error, uint8_t function);

// The device-information bit for a character device.
inline constexpr uint16_t kDosCharacterDevice = 0x80;

// On this host a file that the program creates (3Ch, 5Bh) takes its name only
// when the program commits it (68h): until then it is written under a
// temporary name beside it, and the file that bore the name stays as it was.
// Deleting the name (41h) before the commit, or an ending without it, drops
// the new file. A file made by 5Bh never replaces a file that appeared
// meanwhile: the commit then fails with error 80 (file exists).

// The host's answer to whether `name` is the very file that `handle` has open
// (links and other spellings of one file included). DOS itself cannot tell.
bool DosHandleNamesFile(uint16_t handle, const char* name);

// A code address as the processor sees it: the program's image is loaded at the
// paragraph after the program segment prefix, in code segments of 64 KB.
struct FarPointer {
  uint16_t segment;
  uint16_t offset;
};
FarPointer DosCodeAddress(const void* code);

// Host test seam: called by function 4Ch just before the process ends, with
// the status. Tests look at the vectors there; nothing else sets it.
void DosSetTerminateObserver(void (*observer)(uint8_t status));

// The program segment prefix's command tail: the length byte at offset 80h and
// that many characters from 81h.
struct CommandTail {
  uint8_t length;
  char text[127];
};
const CommandTail& DosCommandTail();

// How the host starts a DOS program: its arguments become the command tail,
// joined with one blank each and cut at 127 characters.
void StartDosProcess(int argc, char** argv);
