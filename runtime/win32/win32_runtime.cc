// The Windows console target: its text-file calls (KERNEL32), its argument
// words from the command line, its start-up and its ending.
#include <cfenv>
#include <cstring>
#include <string_view>

#include "runtime/runtime.h"
#include "runtime/target_policies.h"
#include "runtime/win32/console_writer.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/command_line.h"
#include "runtime/win32/exceptions.h"

namespace {

constexpr UINT kHeapNotCreated = 218;
constexpr DWORD kReadAndWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareReadAndWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE run_time_heap = nullptr;
const char* command_line = "";

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

int OpenFile(const char* name, DWORD creation, intptr_t* handle) {
  HANDLE opened = CreateFileA(name, kReadAndWrite, kShareReadAndWrite, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (opened == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  *handle = reinterpret_cast<intptr_t>(opened);
  return 0;
}

int OpenExisting(const char* name, intptr_t* handle) { return OpenFile(name, OPEN_EXISTING, handle); }
int Create(const char* name, intptr_t* handle) { return OpenFile(name, CREATE_ALWAYS, handle); }

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  DWORD read = 0;
  BOOL ok = ReadFile(AsHandle(handle), buffer, size, &read, nullptr);
  *got = read;
  return ok ? 0 : static_cast<int>(GetLastError());
}

bool IsStandardHandle(intptr_t handle) {
  return AsHandle(handle) == GetStdHandle(STD_INPUT_HANDLE) || AsHandle(handle) == GetStdHandle(STD_OUTPUT_HANDLE) ||
         AsHandle(handle) == GetStdHandle(STD_ERROR_HANDLE);
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  if (AsHandle(handle) == GetStdHandle(STD_OUTPUT_HANDLE)) {
    TheConsoleWriter.Write(reinterpret_cast<const char*>(bytes), size);
    *written = size;
    return 0;
  }
  DWORD done = 0;
  BOOL ok = WriteFile(AsHandle(handle), bytes, size, &done, nullptr);
  *written = done;
  return ok ? 0 : static_cast<int>(GetLastError());
}

int Close(intptr_t handle) { return CloseHandle(AsHandle(handle)) ? 0 : static_cast<int>(GetLastError()); }
int Erase(const char* name) { return DeleteFileA(name) ? 0 : static_cast<int>(GetLastError()); }

// The same file is the same volume and file index, whatever the name.
bool SameFile(intptr_t handle, const char* name) {
  HANDLE named = CreateFileA(name, 0, kShareReadAndWrite, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION open_info, named_info;
  bool same = GetFileInformationByHandle(AsHandle(handle), &open_info) &&
              GetFileInformationByHandle(named, &named_info) &&
              open_info.dwVolumeSerialNumber == named_info.dwVolumeSerialNumber &&
              open_info.nFileIndexHigh == named_info.nFileIndexHigh &&
              open_info.nFileIndexLow == named_info.nFileIndexLow;
  CloseHandle(named);
  return same;
}

uint8_t* TakeBuffer(uint32_t size) { return static_cast<uint8_t*>(AllocateFromHeap(size)); }
void GiveBackBuffer(uint8_t* buffer) { ReleaseToHeap(buffer); }

const TextTarget kWin32Target = {
    kWin32TextPolicy,
    {OpenExisting, Create, Read, Write, Close, Erase, /*needs_line_flush=*/nullptr, IsStandardHandle, SameFile,
     RaiseCheckedFailure, TakeBuffer, GiveBackBuffer},
};

}  // namespace

// All text before the first blank is the program's name; a name that starts
// with a quote runs to the closing quote, blanks included, so that a program
// path with blanks is not taken for argument words.
std::string_view ArgumentText(const char* line) {
  const char* name_end = nullptr;
  if (line[0] == '"') {
    name_end = std::strchr(line + 1, '"');
    if (name_end != nullptr) ++name_end;
  } else {
    name_end = std::strchr(line, ' ');
  }
  return name_end == nullptr ? std::string_view() : std::string_view(name_end);
}

const TextTarget& ThisTarget() { return kWin32Target; }

HANDLE RunTimeHeap() { return run_time_heap; }

void StartUp(int argc, char** argv) {
#ifndef _WIN32
  Win32ProcessStart(argc, argv);
#else
  (void)argc;
  (void)argv;
#endif
  textio::SetIOCheck(true);
  command_line = GetCommandLineA();
  GetModuleHandleA(nullptr);
  std::fesetenv(FE_DFL_ENV);
  textio::OpenStandard(kWin32Target, StandardInput, FileState::kReading,
                       reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE)));
  textio::OpenStandard(kWin32Target, StandardOutput, FileState::kWriting,
                       reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)));
  run_time_heap = HeapCreate(0, 8192, 0);
  if (run_time_heap == nullptr) ExitProcess(kHeapNotCreated);
  InstallExceptionHandling();
  TheConsoleWriter.Attach(GetStdHandle(STD_OUTPUT_HANDLE));
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                     ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT);
}

int ArgumentCount() { return CountWords(ArgumentText(command_line), kWin32WordRules); }
ShortText ArgumentWord(int i) { return WordAt(ArgumentText(command_line), i, kWin32WordRules); }

// The usage screen goes unchecked on this target.
void CheckIO() {}

void EndProgram(int status) {
  if (status != 0) {
    char line[40] = "Morvane Runtime error ";
    size_t n = std::strlen(line);
    char digits[12];
    int count = 0;
    unsigned value = static_cast<unsigned>(status);
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) line[n++] = digits[--count];
    line[n++] = '\r';
    line[n++] = '\n';
    TheConsoleWriter.Write(line, static_cast<DWORD>(n));
  }
  ExitProcess(static_cast<UINT>(status));
}
