// The DOS target: its argument words from the command tail, its start-up and
// its ending. A run-time failure (a division error, interrupt 00h; an overlay
// call, 3Fh; CheckIO; the stack check, runtime/dos_os2/stack_check.cc) ends
// through EndWithFailure: the exit handler runs (runtime/dos_os2/exit_handler.h),
// a commit cut short is finished or undone (dos_pending_files.h), the vectors
// are put back, and the report names the address in the image ("Runtime error
// 200 at 0000:1234.") before DOS ends the program with the code.
#include <string_view>

#include "runtime/common/caller_address.h"
#include "runtime/common/edition_policies.h"
#include "runtime/common/failure_codes.h"
#include "runtime/dos/dos_pending_files.h"
#include "runtime/dos/int21.h"
#include "runtime/dos_os2/exit_handler.h"
#include "runtime/dos_os2/stack_check.h"
#include "runtime/number_text.h"
#include "runtime/runtime.h"

namespace {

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

constexpr size_t kStackReserve = 512;

// Interrupt 00h: division by zero or a quotient too large.
void DivisionError(const void* return_address) {
  EndWithFailure(FailureCode(RuntimeFailure::kDivisionByZero), return_address);
}
// Interrupt 23h: the break ends the program without a report; it never returns to DOS.
void Break(const void* /*return_address*/) { EndProgram(kBreakStatus); }
// Interrupt 3Fh: an overlay call, which this program never makes.
void OverlayCall(const void* return_address) {
  EndWithFailure(FailureCode(RuntimeFailure::kOverlayCall), return_address);
}

InterruptVector VectorOf(InterruptRoutine routine) {
  return reinterpret_cast<InterruptVector>(routine);
}

// The vectors recorded at start-up and put back by every ending.
constexpr uint8_t kSavedInterrupts[19] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34,
                                          0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B,
                                          0x3C, 0x3D, 0x3E, 0x3F, 0x75};
InterruptVector saved_vectors[19];

uint16_t program_segment_prefix = 0;

// What the ending stores before it runs its steps.
int exit_status = 0;
bool failed = false;
FarPointer failure_address = {0, 0};

// "Runtime error 101 at 0000:1234." and a line end, one character at a time
// through direct console output: it reaches DOS's standard output, not
// StandardOutput's buffer.
void WriteReport() {
  FixedText<40> report;
  AppendText(report, "Runtime error ");
  AppendDecimal(report, static_cast<uint8_t>(exit_status), 3);
  AppendText(report, " at ");
  AppendHex(report, failure_address.segment, 4);
  report.Append(':');
  AppendHex(report, failure_address.offset, 4);
  AppendText(report, ".\r\n");
  for (size_t i = 0; i < report.Length(); ++i) DosDirectConsoleOutput(report.Data()[i]);
}

// The one ending of EndProgram and EndWithFailure. A failure inside an exit
// handler enters it again; the handlers already taken out do not run twice.
[[noreturn]] void EndSequence(int status, const FarPointer* address) {
  LiftStackLimit();
  exit_status = status;
  failed = address != nullptr;
  if (failed) {
    // The segment is told relative to the image, the paragraph after the prefix.
    failure_address = {static_cast<uint16_t>(address->segment - (program_segment_prefix + 0x10)),
                       address->offset};
  }
  RunExitHandlers();
  CloseFile(StandardInput);
  CloseFile(StandardOutput);
  AbandonPendingFiles();
  for (int i = 0; i < 19; ++i) DosSetVector(kSavedInterrupts[i], saved_vectors[i]);
  if (failed) WriteReport();
  DosTerminate(static_cast<uint8_t>(exit_status));
}

}  // namespace

const EditionFiles& ThisEditionFiles() { return DosFiles(); }

void StartUp(int argc, char** argv) {
  StartDosProcess(argc, argv);
  SetStackLimit(__builtin_frame_address(0), kStackSize - kStackReserve);
  program_segment_prefix = DosGetProgramSegmentPrefix();
  for (int i = 0; i < 19; ++i) saved_vectors[i] = DosGetVector(kSavedInterrupts[i]);
  DosSetVector(0x00, VectorOf(DivisionError));
  DosSetVector(0x23, VectorOf(Break));
  DosSetVector(0x24, reinterpret_cast<InterruptVector>(&FailCriticalError));
  DosSetVector(0x3F, VectorOf(OverlayCall));
  text_layer::OpenStandard(DosFiles(), StandardInput, FileState::kReading, 0);
  text_layer::OpenStandard(DosFiles(), StandardOutput, FileState::kWriting, 1);
}

int ArgumentCount() { return CountWords(CommandTailText(), kDosWordRules); }
ShortText ArgumentWord(int i) { return WordAt(CommandTailText(), i, kDosWordRules); }
bool ArgumentCut(int i) { return WordCut(CommandTailText(), i, kDosWordRules); }

const Edition& ThisEdition() { return kTargetEdition; }

void EndProgram(int status) { EndSequence(status, nullptr); }

void EndWithFailure(int code, const void* code_address) {
  const FarPointer address = DosCodeAddress(code_address);
  EndSequence(code, &address);
}

__attribute__((noinline)) void CheckIO() {
  int code = text_layer::PeekResult();
  if (code != 0) EndWithFailure(code, CALLER_ADDRESS());
}
