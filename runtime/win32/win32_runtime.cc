// The Windows console target: its argument words from the command line, its
// start-up and its ending.
#include <cfenv>

#include "runtime/common/edition_policies.h"
#include "runtime/common/failure_codes.h"
#include "runtime/number_text.h"
#include "runtime/runtime.h"
#include "runtime/win32/command_line.h"
#include "runtime/win32/console_writer.h"
#include "runtime/win32/exception_frames.h"
#include "runtime/win32/exception_report.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/replacing_files.h"
#include "runtime/win32/runtime_heap.h"

namespace {

const char* command_line = "";

// A control event (Ctrl-C, Ctrl-Break, the console closed) ends the program by
// the system's default; the files it was writing are dropped first.
BOOL WINAPI DropFilesAtControlEvent(DWORD /*event*/) {
  AbandonReplacingFiles();
  return false;
}

// A standard handle that the program was started without becomes the null
// device, so that no file the program opens is ever taken for it.
void EnsureStandardHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
      GetFileType(handle) != FILE_TYPE_UNKNOWN)
    return;
  HANDLE null_device =
      CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(which, null_device);
}

}  // namespace

const EditionFiles& ThisEditionFiles() { return Win32Files(); }

void StartUp(int argc, char** argv) {
#ifndef _WIN32
  StartWin32Process(argc, argv);
#else
  (void)argc;
  (void)argv;
#endif
  text_layer::SetIOCheck(true);
  command_line = GetCommandLineA();
  GetModuleHandleA(nullptr);
  std::fesetenv(FE_DFL_ENV);
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
    EnsureStandardHandle(which);
  text_layer::OpenStandard(Win32Files(), StandardInput, FileState::kReading,
                           reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE)));
  text_layer::OpenStandard(Win32Files(), StandardOutput, FileState::kWriting,
                           reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)));
  if (!CreateRuntimeHeap())
    ExitProcess(static_cast<UINT>(FailureCode(RuntimeFailure::kHeapNotCreated)));
  InstallExceptionHandling(RuntimeHeap(), ReportException);
  SetConsoleCtrlHandler(DropFilesAtControlEvent, true);
  TheConsoleWriter.Attach(GetStdHandle(STD_OUTPUT_HANDLE));
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                     ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                                                     ENABLE_MOUSE_INPUT);
}

int ArgumentCount() { return CountWords(ArgumentText(command_line), kWin32WordRules); }
ShortText ArgumentWord(int i) { return WordAt(ArgumentText(command_line), i, kWin32WordRules); }
bool ArgumentCut(int i) { return WordCut(ArgumentText(command_line), i, kWin32WordRules); }

const Edition& ThisEdition() { return kTargetEdition; }

// The usage screen goes unchecked on this target.
void CheckIO() {}

// Every status but 0 is followed by the termination line. A file that was
// created and not committed does not outlive the program.
void EndProgram(int status) {
  AbandonReplacingFiles();
  if (status != 0) {
    FixedText<40> line;
    AppendText(line, "Morvane Runtime error ");
    AppendDecimal(line, static_cast<uint32_t>(status));
    AppendText(line, "\r\n");
    TheConsoleWriter.Write(line.Data(), static_cast<DWORD>(line.Length()));
  }
  ExitProcess(static_cast<UINT>(status));
}
