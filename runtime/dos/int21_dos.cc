// The DOS services of the DOS program: interrupt 21h itself. The program is
// one segment of code, data and stack (CS = DS = ES = SS, dos_image.ld), so a
// near pointer is an offset into it and DS:DX, ES:DI and DS:SI reach every
// buffer. DOS keeps every register a call does not answer in.
#include <cstring>

#include "runtime/dos/int21.h"

extern "C" {
// Filled by the start-up code (dos_start.S) from the program segment prefix.
CommandTail dos_command_tail;
// What the interrupt entries of dos_start.S call.
InterruptRoutine dos_division_routine;
InterruptRoutine dos_break_routine;
InterruptRoutine dos_overlay_routine;
CriticalErrorHandler dos_critical_handler;

void dos_division_entry();
void dos_break_entry();
void dos_overlay_entry();
void dos_critical_entry();
}

namespace {

void (*terminate_observer)(uint8_t status) = nullptr;

// The vectors as 35h gave them, so that setting one of those values again puts
// the system's handler back rather than a routine of the program.
InterruptVector recorded_vectors[256];
uint8_t recorded[256 / 8];

// The full DOS spelling of the name each handle was opened by (60h): two names
// of one file spell alike.
constexpr int kNamedHandles = 20;
char opened_names[kNamedHandles][128];

uint16_t ProgramSegment() {
  uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return segment;
}

// One call with AH:AL in `ax`, BX, CX and DS:DX; the answer in AX and carry.
DosResult Call(uint16_t ax, uint16_t bx, uint16_t cx, const void* dx) {
  DosResult r;
  asm volatile("int $0x21"
               : "=a"(r.ax), "=@ccc"(r.carry)
               : "a"(ax), "b"(bx), "c"(cx), "d"(dx)
               : "memory");
  return r;
}

DosResult Call(uint16_t ax, const void* dx) { return Call(ax, 0, 0, dx); }

bool TrueName(const char* name, char* full) {
  bool carry;
  uint16_t ax = 0x6000;
  asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "S"(name), "D"(full) : "memory");
  return !carry;
}

}  // namespace

DosResult DosCreateFile(const char* name, uint16_t attributes) {
  return Call(0x3C00, 0, attributes, name);
}

DosResult DosCreateTemporaryFile(char* path, uint16_t attributes) {
  return Call(0x5A00, 0, attributes, path);
}

DosResult DosOpenFile(const char* name, uint8_t access) {
  DosResult r = Call(static_cast<uint16_t>(0x3D00 | access), name);
  if (!r.carry && r.ax < kNamedHandles && !TrueName(name, opened_names[r.ax]))
    opened_names[r.ax][0] = '\0';
  return r;
}

DosResult DosRenameFile(const char* from, const char* to) {
  DosResult r;
  asm volatile("int $0x21"
               : "=a"(r.ax), "=@ccc"(r.carry)
               : "a"(uint16_t{0x5600}), "d"(from), "D"(to), "c"(uint16_t{0})
               : "memory");
  return r;
}

DosResult DosCloseFile(uint16_t handle) {
  if (handle < kNamedHandles) opened_names[handle][0] = '\0';
  return Call(0x3E00, handle, 0, nullptr);
}

DosResult DosReadFile(uint16_t handle, void* buffer, uint16_t count) {
  return Call(0x3F00, handle, count, buffer);
}

DosResult DosWriteFile(uint16_t handle, const void* buffer, uint16_t count) {
  return Call(0x4000, handle, count, buffer);
}

DosResult DosDeleteFile(const char* name) { return Call(0x4100, name); }

DosResult DosDeviceInformation(uint16_t handle) {
  DosResult r;
  uint16_t dx;
  asm volatile("int $0x21"
               : "=a"(r.ax), "=d"(dx), "=@ccc"(r.carry)
               : "a"(uint16_t{0x4400}), "b"(handle)
               : "memory");
  if (!r.carry) r.ax = dx;
  return r;
}

DosResult DosCommitFile(uint16_t handle) { return Call(0x6800, handle, 0, nullptr); }

void DosDirectConsoleOutput(char c) {
  asm volatile("int $0x21"
               :
               : "a"(uint16_t{0x0600}), "d"(static_cast<uint16_t>(static_cast<uint8_t>(c)))
               : "memory");
}

void DosTerminate(uint8_t status) {
  if (terminate_observer != nullptr) terminate_observer(status);
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)) : "memory");
  __builtin_unreachable();
}

void DosSetTerminateObserver(void (*observer)(uint8_t status)) { terminate_observer = observer; }

bool DosGetVerifyFlag() {
  uint16_t ax = 0x5400;
  asm volatile("int $0x21" : "+a"(ax) : : "memory");
  return (ax & 0xFF) != 0;
}

uint16_t DosGetProgramSegmentPrefix() {
  uint16_t bx;
  asm volatile("int $0x21" : "=b"(bx) : "a"(uint16_t{0x6200}) : "memory");
  return bx;
}

InterruptVector DosGetVector(uint8_t interrupt) {
  uint16_t segment, offset;
  asm volatile("push %%es\n\tint $0x21\n\tmov %%es, %0\n\tpop %%es"
               : "=r"(segment), "=b"(offset)
               : "a"(static_cast<uint16_t>(0x3500 | interrupt))
               : "memory");
  const InterruptVector vector = (InterruptVector{segment} << 16) | offset;
  recorded_vectors[interrupt] = vector;
  recorded[interrupt / 8] = static_cast<uint8_t>(recorded[interrupt / 8] | (1u << (interrupt % 8)));
  return vector;
}

void DosSetVector(uint8_t interrupt, InterruptVector handler) {
  uint16_t segment = static_cast<uint16_t>(handler >> 16);
  uint16_t offset = static_cast<uint16_t>(handler);
  const bool system_handler = (recorded[interrupt / 8] & (1u << (interrupt % 8))) != 0 &&
                              recorded_vectors[interrupt] == handler;
  if (!system_handler) {
    void (*entry)() = nullptr;
    switch (interrupt) {
      case 0x00:
        dos_division_routine = reinterpret_cast<InterruptRoutine>(handler);
        entry = dos_division_entry;
        break;
      case 0x23:
        dos_break_routine = reinterpret_cast<InterruptRoutine>(handler);
        entry = dos_break_entry;
        break;
      case 0x24:
        dos_critical_handler = reinterpret_cast<CriticalErrorHandler>(handler);
        entry = dos_critical_entry;
        break;
      case 0x3F:
        dos_overlay_routine = reinterpret_cast<InterruptRoutine>(handler);
        entry = dos_overlay_entry;
        break;
      default: return;  // the program has routines for these four only
    }
    segment = ProgramSegment();
    offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry));
  }
  asm volatile("push %%ds\n\tmov %%bx, %%ds\n\tint $0x21\n\tpop %%ds"
               :
               : "a"(static_cast<uint16_t>(0x2500 | interrupt)), "b"(segment), "d"(offset)
               : "memory");
}

bool DosHandleNamesFile(uint16_t handle, const char* name) {
  char full[128];
  return handle < kNamedHandles && opened_names[handle][0] != '\0' && TrueName(name, full) &&
         std::strcmp(full, opened_names[handle]) == 0;
}

// A near pointer is an offset into the program's segment; an address the
// interrupt entries made from a foreign far pointer lies outside it, as far
// before or after the segment's start as that pointer does.
FarPointer DosCodeAddress(const void* code) {
  const uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code));
  return {static_cast<uint16_t>(ProgramSegment() + (offset >> 16) * 0x1000),
          static_cast<uint16_t>(offset & 0xFFFF)};
}

const CommandTail& DosCommandTail() { return dos_command_tail; }

void StartDosProcess(int /*argc*/, char** /*argv*/) {}
