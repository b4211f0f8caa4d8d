// The native edition: the program for this system itself. Its argument
// words are the process arguments, its console is this system's (standard
// error for messages), and it ends as a process of this system ends.
#include <cstring>
#include <new>

#include "host/host_process.h"
#include "runtime/common/edition_policies.h"
#include "runtime/native/native_files.h"
#include "runtime/native/native_lists.h"
#include "runtime/runtime.h"

namespace {

int argument_count = 0;
char** arguments = nullptr;

// The status of a run that ran out of memory: as for a list that cannot be
// read (program/exit_status.h), for it is the list that asked for more.
constexpr int kOutOfMemoryStatus = 3;

// Held from the start and given back when an allocation fails, so that the
// ending has room to run.
constexpr size_t kReserve = 256 << 10;
char* reserve = nullptr;

// An allocation that fails, in any layer of the run, ends it as a refusal
// with its message, not as an exception that aborts the process: the files
// not committed are dropped and the archivers stopped, as at every ending.
// What a run holds is bounded far above any list (publish/network.h,
// publish/changes.h, the list input's limits), so this is a system that
// gives the run less than that. Nothing here allocates: the standard files'
// buffers were taken at the start.
[[noreturn]] void MemoryRanOut() {
  delete[] reserve;
  reserve = nullptr;
  WriteText(StandardError,
            "grenlix: out of memory: this system gives the run less than the list needs");
  WriteChar(StandardError, '\n');
  EndProgram(kOutOfMemoryStatus);
}

}  // namespace

const EditionFiles& ThisEditionFiles() { return NativeFiles(); }
const Edition& ThisEdition() { return kNativeEdition; }

void StartUp(int argc, char** argv) {
  host::PrepareProcess();
  if (reserve == nullptr) reserve = new char[kReserve];  // started once a process
  std::set_new_handler(MemoryRanOut);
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
