// The native edition: the program for this system itself. Its argument
// words are the process arguments, its console is this system's (standard
// error for messages), and it ends as a process of this system ends.
#include <cstring>

#include "runtime/edition_policies.h"
#include "runtime/host/host_process.h"
#include "runtime/native/native_files.h"
#include "runtime/native/native_lists.h"
#include "runtime/runtime.h"

namespace {

int argument_count = 0;
char** arguments = nullptr;

}  // namespace

const EditionFiles& ThisEditionFiles() { return NativeFiles(); }
const Edition& ThisEdition() { return kNativeEdition; }

void StartUp(int argc, char** argv) {
  host::PrepareProcess();
  native_lists::CloseAll();
  ForgetOutputs();
  argument_count = argc;
  arguments = argv;
  text_layer::OpenStandard(NativeFiles(), StandardInput, FileState::kReading, 0);
  text_layer::OpenStandard(NativeFiles(), StandardOutput, FileState::kWriting, 1);
  text_layer::OpenStandard(NativeFiles(), StandardError, FileState::kWriting, 2);
}

int ArgumentCount() { return argument_count > 0 ? argument_count - 1 : 0; }
ShortText ArgumentWord(int i) {
  return i >= 1 && i < argument_count ? ShortText(arguments[i]) : ShortText();
}
bool ArgumentCut(int i) {
  return i >= 1 && i < argument_count && std::strlen(arguments[i]) > kShortTextCapacity;
}

// The native edition checks nothing here: a console that takes no text is no failure.
void CheckIO() {}

// Standard output and error are written at once; a file that was created and
// not committed does not outlive the program.
void EndProgram(int status) { host::ExitProcess(status); }
