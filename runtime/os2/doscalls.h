// The OS/2 system calls (DOSCALLS) that the run time uses, as this host stands
// in for them. Each returns 0 or the system's error code.
#pragma once

#include <cstdint>

using APIRET = uint32_t;
using HFILE = uint32_t;
using ULONG = uint32_t;

// DosOpen's open flags and open mode.
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
inline constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
inline constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr ULONG FILE_NORMAL = 0x0000;

// DosQueryHType's handle types.
inline constexpr ULONG HANDTYPE_FILE = 0;
inline constexpr ULONG HANDTYPE_DEVICE = 1;
inline constexpr ULONG HANDTYPE_PIPE = 2;

inline constexpr ULONG EXIT_PROCESS = 1;

inline constexpr APIRET ERROR_OPEN_FAILED = 110;

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG size, ULONG attributes, ULONG open_flags,
               ULONG open_mode, void* extended_attributes);
APIRET DosRead(HFILE handle, void* buffer, ULONG count, ULONG* actual);
APIRET DosWrite(HFILE handle, const void* buffer, ULONG count, ULONG* actual);
APIRET DosClose(HFILE handle);
APIRET DosDelete(const char* name);
APIRET DosQueryHType(HFILE handle, ULONG* type, ULONG* attributes);
[[noreturn]] void DosExit(ULONG action, ULONG result);

// The host's answer to whether `name` is the very file that `handle` has open
// (links and other spellings of one file included).
bool DosHandleNamesFile(HFILE handle, const char* name);

// The command-line area that the system passes at process start: the program
// name, a zero byte, the argument string, a zero byte.
const char* DosCommandLineArea();

// How the host starts an OS/2 program: its arguments become the argument string,
// joined with one blank each.
void DosProcessStart(int argc, char** argv);
