// A test program of the DOS target: started like GRENLIX, it meets the
// failure that its first argument word names, so that the run-time failure
// report of the DOS program can be checked in DOSBox, or shows the vectors it
// found at its start ("vectors"), which every run before it must have given
// back. Built with the stack check's entry hook, like the program.
#include "runtime/dos/int21.h"
#include "runtime/number_text.h"
#include "runtime/runtime.h"
#include "runtime/testing/processor_faults.h"

namespace {

// The vectors that the runtime takes, as the program found them.
constexpr uint8_t kTakenInterrupts[] = {0x00, 0x23, 0x24, 0x3F};
InterruptVector found[4];

void ShowFoundVectors() {
  ShortText line;
  for (InterruptVector vector : found) {
    AppendHex(line, vector, 8);
    line.Append(' ');
  }
  WriteText(StandardOutput, line);
  WriteLineEnd(StandardOutput);
  EndProgram(0);
}

__attribute__((noinline)) void OpenMissingFile() {
  TextFile missing;
  AssignName(missing, "NOSUCH.FIL");
  OpenForReading(missing);
  CheckIO();
}

void Fail() {
  const ShortText word = ArgumentWord(1);
  if (word == ShortText("divide")) DivideByZero();
  if (word == ShortText("stack")) Recurse(0);
  if (word == ShortText("file")) OpenMissingFile();
  if (word == ShortText("vectors")) ShowFoundVectors();
  WriteText(StandardOutput, "no failure met");
  WriteLineEnd(StandardOutput);
  EndProgram(0);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < 4; ++i) found[i] = DosGetVector(kTakenInterrupts[i]);
  StartUp(argc, argv);
  RunProtected(Fail);
}
