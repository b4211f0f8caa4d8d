// The DOS target: its text-file calls (interrupt 21h), its argument words from
// the command tail, its start-up and its ending.
#include <string_view>

#include "runtime/code_address.h"
#include "runtime/dos/dos_services.h"
#include "runtime/exit_handler.h"
#include "runtime/runtime.h"
#include "runtime/stack_check.h"
#include "runtime/target_policies.h"

namespace {

constexpr uint8_t kReadOnlyCompatibility = 0x00;
constexpr uint16_t kNormalAttributes = 0x00;
constexpr intptr_t kHighestStandardHandle = 4;  // standard input, output, error, auxiliary, printer

int OpenExisting(const char* name, intptr_t* handle) {
  DosResult r = DosOpenFile(name, kReadOnlyCompatibility);
  *handle = r.ax;
  return r.carry ? r.ax : 0;
}

int Create(const char* name, intptr_t* handle) {
  DosResult r = DosCreateFile(name, kNormalAttributes);
  *handle = r.ax;
  return r.carry ? r.ax : 0;
}

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  DosResult r = DosReadFile(static_cast<uint16_t>(handle), buffer, static_cast<uint16_t>(size));
  *got = r.carry ? 0 : r.ax;
  return r.carry ? r.ax : 0;
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  DosResult r = DosWriteFile(static_cast<uint16_t>(handle), bytes, static_cast<uint16_t>(size));
  *written = r.carry ? 0 : r.ax;
  return r.carry ? r.ax : 0;
}

int Close(intptr_t handle) {
  DosResult r = DosCloseFile(static_cast<uint16_t>(handle));
  return r.carry ? r.ax : 0;
}

int Erase(const char* name) {
  DosResult r = DosDeleteFile(name);
  return r.carry ? r.ax : 0;
}

bool IsCharacterDevice(intptr_t handle) {
  DosResult r = DosDeviceInformation(static_cast<uint16_t>(handle));
  return !r.carry && (r.ax & kDosCharacterDevice) != 0;
}

bool IsStandardHandle(intptr_t handle) { return handle <= kHighestStandardHandle; }

bool SameFile(intptr_t handle, const char* name) { return DosHandleNamesFile(static_cast<uint16_t>(handle), name); }

const TextTarget kDosTarget = {
    kDosTextPolicy,
    {OpenExisting, Create, Read, Write, Close, Erase, IsCharacterDevice, IsStandardHandle, SameFile,
     /*raise_checked=*/nullptr, /*take_buffer=*/nullptr, /*give_back_buffer=*/nullptr},
};

std::string_view CommandTailText() {
  const CommandTail& tail = DosCommandTail();
  return std::string_view(tail.text, tail.length);
}

// Interrupt 24h: the call that met the critical error fails with 150 plus the
// error number; DOS functions below 39h get 65535. Nobody is asked anything.
uint16_t FailCriticalError(uint8_t error, uint8_t function) {
  DosGetVerifyFlag();
  if (function < 0x39) return 0xFFFF;
  return static_cast<uint16_t>(150 + (error & 0x1F));
}

constexpr int kBreakStatus = 255;
constexpr int kDivisionError = 200;
constexpr int kOverlayCall = 208;
constexpr size_t kStackReserve = 512;

// Interrupt 00h: division by zero or a quotient too large.
void DivisionError(const void* return_address) { EndWithFailure(kDivisionError, return_address); }
// Interrupt 23h: the break ends the program without a report; it never returns to DOS.
void Break(const void* /*return_address*/) { EndProgram(kBreakStatus); }
// Interrupt 3Fh: an overlay call, which this program never makes.
void OverlayCall(const void* return_address) { EndWithFailure(kOverlayCall, return_address); }

InterruptVector VectorOf(InterruptRoutine routine) { return reinterpret_cast<InterruptVector>(routine); }

// The vectors recorded at start-up and put back by every ending.
constexpr uint8_t kSavedInterrupts[19] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
InterruptVector saved_vectors[19];

uint16_t program_segment_prefix = 0;

// What the ending stores before it runs its steps.
int exit_status = 0;
bool failed = false;
FarPointer failure_address = {0, 0};

void WriteReport() {
  static const char kDigits[] = "0123456789ABCDEF";
  char report[40];
  int n = 0;
  for (const char* c = "Runtime error "; *c != '\0'; ++c) report[n++] = *c;
  const uint8_t code = static_cast<uint8_t>(exit_status);
  report[n++] = static_cast<char>('0' + code / 100);
  report[n++] = static_cast<char>('0' + code / 10 % 10);
  report[n++] = static_cast<char>('0' + code % 10);
  for (const char* c = " at "; *c != '\0'; ++c) report[n++] = *c;
  for (int shift = 12; shift >= 0; shift -= 4) report[n++] = kDigits[(failure_address.segment >> shift) & 0xF];
  report[n++] = ':';
  for (int shift = 12; shift >= 0; shift -= 4) report[n++] = kDigits[(failure_address.offset >> shift) & 0xF];
  report[n++] = '.';
  report[n++] = '\r';
  report[n++] = '\n';
  // Direct console output reaches DOS's standard output, not StandardOutput's buffer.
  for (int i = 0; i < n; ++i) DosDirectConsoleOutput(report[i]);
}

// The one ending of EndProgram and EndWithFailure. A failure inside an exit
// handler enters it again; the handlers already taken out do not run twice.
[[noreturn]] void EndSequence(int status, const FarPointer* address) {
  LiftStackLimit();
  exit_status = status;
  failed = address != nullptr;
  if (failed) {
    // The segment is told relative to the image, the paragraph after the prefix.
    failure_address = {static_cast<uint16_t>(address->segment - (program_segment_prefix + 0x10)), address->offset};
  }
  RunExitHandlers();
  CloseFile(StandardInput);
  CloseFile(StandardOutput);
  for (int i = 0; i < 19; ++i) DosSetVector(kSavedInterrupts[i], saved_vectors[i]);
  if (failed) WriteReport();
  DosTerminate(static_cast<uint8_t>(exit_status));
}

}  // namespace

const TextTarget& ThisTarget() { return kDosTarget; }

void StartUp(int argc, char** argv) {
  DosProcessStart(argc, argv);
  SetStackLimit(__builtin_frame_address(0), kStackSize - kStackReserve);
  program_segment_prefix = DosGetProgramSegmentPrefix();
  for (int i = 0; i < 19; ++i) saved_vectors[i] = DosGetVector(kSavedInterrupts[i]);
  DosSetVector(0x00, VectorOf(DivisionError));
  DosSetVector(0x23, VectorOf(Break));
  DosSetVector(0x24, reinterpret_cast<InterruptVector>(&FailCriticalError));
  DosSetVector(0x3F, VectorOf(OverlayCall));
  textio::OpenStandard(kDosTarget, StandardInput, FileState::kReading, 0);
  textio::OpenStandard(kDosTarget, StandardOutput, FileState::kWriting, 1);
}

int ArgumentCount() { return CountWords(CommandTailText(), kDosWordRules); }
ShortText ArgumentWord(int i) { return WordAt(CommandTailText(), i, kDosWordRules); }

void EndProgram(int status) { EndSequence(status, nullptr); }

void EndWithFailure(int code, const void* code_address) {
  const FarPointer address = DosCodeAddress(code_address);
  EndSequence(code, &address);
}

__attribute__((noinline)) void CheckIO() {
  int code = textio::PeekResult();
  if (code != 0) EndWithFailure(code, CALLER_ADDRESS());
}
