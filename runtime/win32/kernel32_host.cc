// KERNEL32 as this host stands in for it. Handles are the host's file
// descriptors, moved by one so that no valid handle is null. A terminal is a
// console whose window is the whole screen buffer.
#include <cstdlib>
#include <string>

#include "runtime/host/host_files.h"
#include "runtime/win32/kernel32.h"

extern "C" const char __executable_start[];

namespace {

enum : DWORD {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_BROKEN_PIPE = 109,
  ERROR_DISK_FULL = 112,
  ERROR_FILENAME_EXCED_RANGE = 206,
};

DWORD last_error = ERROR_SUCCESS;
std::string command_line;

// The console's cursor as this stand-in tracks it on a terminal.
COORD console_cursor = {0, 0};

int Descriptor(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1; }
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

DWORD Code(host::Fault fault) {
  switch (fault) {
    case host::Fault::kNone: return ERROR_SUCCESS;
    case host::Fault::kFileNotFound: return ERROR_FILE_NOT_FOUND;
    case host::Fault::kPathNotFound: return ERROR_PATH_NOT_FOUND;
    case host::Fault::kTooManyOpen: return ERROR_TOO_MANY_OPEN_FILES;
    case host::Fault::kAccessDenied: return ERROR_ACCESS_DENIED;
    case host::Fault::kInvalidHandle: return ERROR_INVALID_HANDLE;
    case host::Fault::kBadName: return ERROR_FILENAME_EXCED_RANGE;
    case host::Fault::kWriteProtected: return ERROR_WRITE_PROTECT;
    case host::Fault::kNotReady: return ERROR_NOT_READY;
    case host::Fault::kReadFault: return ERROR_READ_FAULT;
    case host::Fault::kWriteFault: return ERROR_WRITE_FAULT;
    case host::Fault::kBrokenPipe: return ERROR_BROKEN_PIPE;
    case host::Fault::kDiskFull: return ERROR_DISK_FULL;
    case host::Fault::kGeneral: return ERROR_GEN_FAILURE;
  }
  return ERROR_GEN_FAILURE;
}

BOOL Outcome(host::Fault fault) {
  last_error = Code(fault);
  return fault == host::Fault::kNone;
}

bool IsConsole(HANDLE handle) { return host::IsTerminal(Descriptor(handle)); }

void EmitToConsole(HANDLE console, const char* bytes, DWORD size) {
  uint32_t written = 0;
  host::Write(Descriptor(console), bytes, size, &written);
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*security*/,
                          DWORD creation, DWORD /*flags*/, HANDLE /*template_file*/) {
  int fd = -1;
  host::Fault fault = creation == CREATE_ALWAYS ? host::Create(name, &fd)
                                                : host::OpenExisting(name, (access & GENERIC_WRITE) != 0, &fd);
  return Outcome(fault) ? HandleOf(fd) : INVALID_HANDLE_VALUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED /*overlapped*/) {
  uint32_t got = 0;
  BOOL ok = Outcome(host::Read(Descriptor(file), buffer, count, &got));
  *read = got;
  return ok;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED /*overlapped*/) {
  uint32_t done = 0;
  BOOL ok = Outcome(host::Write(Descriptor(file), buffer, count, &done));
  *written = done;
  if (IsConsole(file)) {
    const char* bytes = static_cast<const char*>(buffer);
    for (DWORD i = 0; i < done; ++i) {
      if (bytes[i] == '\r') console_cursor.X = 0;
      else if (bytes[i] == '\n') ++console_cursor.Y;
      else ++console_cursor.X;
    }
  }
  return ok;
}

BOOL WINAPI CloseHandle(HANDLE object) { return Outcome(host::Close(Descriptor(object))); }
BOOL WINAPI DeleteFileA(LPCSTR name) { return Outcome(host::Delete(name)); }
DWORD WINAPI GetLastError() { return last_error; }

HANDLE WINAPI GetStdHandle(DWORD which) {
  if (which == STD_INPUT_HANDLE) return HandleOf(0);
  if (which == STD_OUTPUT_HANDLE) return HandleOf(1);
  if (which == STD_ERROR_HANDLE) return HandleOf(2);
  last_error = ERROR_INVALID_HANDLE;
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  uint64_t device = 0, index = 0;
  if (!host::FileIdentity(Descriptor(file), &device, &index)) return Outcome(host::Fault::kInvalidHandle);
  *information = BY_HANDLE_FILE_INFORMATION{};
  information->dwVolumeSerialNumber = static_cast<DWORD>(device);
  information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  information->nFileIndexLow = static_cast<DWORD>(index);
  return Outcome(host::Fault::kNone);
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO information) {
  int columns = 0, rows = 0;
  if (!IsConsole(console) || !host::TerminalSize(Descriptor(console), &columns, &rows)) {
    return Outcome(host::Fault::kInvalidHandle);
  }
  if (console_cursor.Y >= rows) console_cursor.Y = static_cast<SHORT>(rows - 1);
  *information = CONSOLE_SCREEN_BUFFER_INFO{};
  information->dwSize = {static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
  information->dwCursorPosition = console_cursor;
  information->srWindow = {0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  information->dwMaximumWindowSize = information->dwSize;
  return Outcome(host::Fault::kNone);
}

// A terminal scrolls by itself when a line feed reaches its bottom row.
BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE console, const SMALL_RECT* /*scroll*/, const SMALL_RECT* /*clip*/,
                                       COORD /*destination*/, const CHAR_INFO* /*fill*/) {
  if (!IsConsole(console)) return Outcome(host::Fault::kInvalidHandle);
  EmitToConsole(console, "\n", 1);
  return Outcome(host::Fault::kNone);
}

// The terminal's cursor moves down by line feeds and to the left edge by a
// carriage return: all that the console writer asks of it.
BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position) {
  if (!IsConsole(console)) return Outcome(host::Fault::kInvalidHandle);
  for (; console_cursor.Y < position.Y; ++console_cursor.Y) EmitToConsole(console, "\n", 1);
  if (position.X == 0 && console_cursor.X != 0) EmitToConsole(console, "\r", 1);
  console_cursor = position;
  return Outcome(host::Fault::kNone);
}

BOOL WINAPI SetConsoleMode(HANDLE console, DWORD /*mode*/) {
  return Outcome(IsConsole(console) ? host::Fault::kNone : host::Fault::kInvalidHandle);
}

LPSTR WINAPI GetCommandLineA() { return command_line.data(); }

HMODULE WINAPI GetModuleHandleA(LPCSTR /*name*/) { return const_cast<char*>(__executable_start); }

void WINAPI ExitProcess(UINT status) { host::ExitProcess(static_cast<int>(status)); }

HANDLE WINAPI HeapCreate(DWORD /*options*/, SIZE_T /*initial*/, SIZE_T /*maximum*/) {
  static int heap;
  return &heap;
}

LPVOID WINAPI HeapAlloc(HANDLE /*heap*/, DWORD /*flags*/, SIZE_T size) {
  void* memory = std::malloc(size);
  if (memory == nullptr) last_error = ERROR_NOT_ENOUGH_MEMORY;
  return memory;
}

BOOL WINAPI HeapFree(HANDLE /*heap*/, DWORD /*flags*/, LPVOID memory) {
  std::free(memory);
  return Outcome(host::Fault::kNone);
}

void Win32ProcessStart(int argc, char** argv) {
  host::PrepareProcess();
  command_line = "grenlix";
  for (int i = 1; i < argc; ++i) {
    command_line += ' ';
    command_line += argv[i];
  }
}
