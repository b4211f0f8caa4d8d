// The host's files as the platform stand-ins of the three targets see them. This
// and the stand-ins beside each target are the only code that makes the host's
// system calls. Failures come back as a Fault that each stand-in turns into its
// own platform's code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

enum class Fault : uint8_t {
  kNone,
  kFileNotFound,
  kPathNotFound,
  kTooManyOpen,
  kAccessDenied,
  kInvalidHandle,
  kBadName,         // too long, or a loop of links
  kWriteProtected,  // read-only medium
  kNotReady,        // the device is not there
  kReadFault,       // I/O error while reading
  kWriteFault,      // I/O error while writing
  kBrokenPipe,
  kDiskFull,
  kGeneral,
};

enum class FileKind : uint8_t { kDisk, kCharacterDevice, kPipe };

// The error code that OS/2 and Windows give for a fault: the two systems share
// their numbers for all of these (0 for kNone).
uint32_t SystemErrorCode(Fault fault);

// Opening an existing file. A directory, and a file with the read-only attribute
// (no write permission bit) when `for_writing` is asked, are refused as access
// denied, whoever runs the program. A FIFO opens at once, with or without a
// writer, so that opening never waits.
Fault OpenExisting(const char* name, bool for_writing, int* fd);
// Creating a file, or emptying an existing one; refused over a read-only file.
Fault Create(const char* name, int* fd);
// Reads through a read-ahead cache (the platform's own buffering), so callers
// may ask for small pieces without a system call each.
Fault Read(int fd, void* buffer, uint32_t size, uint32_t* got);
// Writes all it can. A full disk (or the process's file-size limit) is kDiskFull
// with `written` telling how much reached the file. Disk files made by Create
// are written behind, their room on the disk reserved at each write, so that
// the answer is the same as if the bytes had gone to the file at once.
Fault Write(int fd, const void* bytes, uint32_t size, uint32_t* written);
// Writes out what waits for the file, then closes it.
Fault Close(int fd);
Fault Delete(const char* name);
FileKind KindOf(int fd);
bool IsTerminal(int fd);
// Columns and rows of a terminal.
bool TerminalSize(int fd, int* columns, int* rows);
bool SameFile(int fd, const char* name);
// The device and file number of an open file.
bool FileIdentity(int fd, uint64_t* device, uint64_t* index);

// Called once at process start: writes to a full disk, a closed pipe or past the
// file-size limit come back as failures instead of signals, and handles 3 and 4
// are held so that the files the program opens get handles from 5 on.
void PrepareProcess();
// Ends the process, writing out first what waits for any file.
[[noreturn]] void ExitProcess(int status);

}  // namespace host
