// KERNEL32 as this system stands in for it: the process, its command line and
// its last error.
#include <unistd.h>

#include <cstddef>

#include "host/host_process.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/standin/kernel32_standin.h"

extern "C" const char __executable_start[];

namespace kernel32_standin {

DWORD last_error = ERROR_SUCCESS;

}  // namespace kernel32_standin

namespace {

// The command line, kept in place so that starting takes no memory; what does
// not fit is cut, as the system's own limit cuts it.
char command_line[32768];

}  // namespace

DWORD WINAPI GetLastError() { return kernel32_standin::last_error; }

LPSTR WINAPI GetCommandLineA() { return command_line; }

HMODULE WINAPI GetModuleHandleA(LPCSTR /*name*/) { return const_cast<char*>(__executable_start); }

void WINAPI ExitProcess(UINT status) { host::ExitProcess(static_cast<int>(status)); }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void StartWin32Process(int argc, char** argv) {
  host::PrepareProcess();
  const size_t room = sizeof command_line - 1;
  size_t length = 0;
  auto append = [&](const char* text) {
    for (; *text != '\0' && length < room; ++text) command_line[length++] = *text;
  };
  append("grenlix");
  for (int i = 1; i < argc; ++i) {
    append(" ");
    append(argv[i]);
  }
  command_line[length] = '\0';
}
