// A test program of the DOS target: started like GRENLIX, it meets the
// failure that its first argument word names, so that the run-time failure
// report of the DOS program can be checked in DOSBox. Built with the stack
// check's entry hook, like the program.
#include "runtime/runtime.h"
#include "runtime/testing/processor_faults.h"

namespace {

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
  WriteText(StandardOutput, "no failure met");
  WriteLineEnd(StandardOutput);
  EndProgram(0);
}

}  // namespace

int main(int argc, char** argv) {
  StartUp(argc, argv);
  RunProtected(Fail);
}
