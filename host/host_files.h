// This system's files as the editions reach them: through the platform stand-ins
// of the three targets, and straight from the native edition's runtime.
// Failures come back as a Fault that each stand-in turns into its own
// platform's code, and the native edition into its diagnostic. Besides this
// layer only the stand-ins and the native edition make this system's calls
// (tools/check-includes holds that for this system's headers).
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
  kBadName,         // too long
  kLinkLoop,        // too many levels of symbolic links
  kWriteProtected,  // read-only medium
  kNotReady,        // the device is not there
  kReadFault,       // I/O error while reading
  kWriteFault,      // I/O error while writing
  kBrokenPipe,
  kDiskFull,
  kDeviceFull,        // a device that takes nothing more: a write fault to the targets
  kFileExists,        // a name that was to stay free is taken
  kSharingViolation,  // replacing a file that this process has open
  kTimedOut,          // an outside program gave nothing for too long (host_children.h)
  kGeneral,
};

enum class FileKind : uint8_t { kDisk, kCharacterDevice, kPipe };

// How a file is created over a name that is taken.
enum class CreateMode : uint8_t {
  kReplace,       // the file of that name is replaced
  kKeepExisting,  // the name must be free: creating, and putting in place, fail with kFileExists
};

// The error code that OS/2 and Windows give for a fault: the two systems share
// their numbers for all of these (0 for kNone).
uint32_t SystemErrorCode(Fault fault);
// The errno that tells a fault (EIO for a read or write fault, or one of no errno).
int ErrorNumberOf(Fault fault);

// Every call that writes through a name (opening for writing, creating,
// replacing, renaming it or onto it, deleting) follows a symbolic link on its way
// only as the protected-links rule allows: a link that lies in a folder
// anyone may write to and that keeps each file to its owner (world-writable
// and sticky, as /tmp) is followed only when it is the caller's own (the
// effective user) or the folder owner's. Another's link there, dangling or
// not, is refused as access denied, and RefusedLink names it. The name is
// walked once, part by part from a folder held open, and the call is made in
// the folder the walk ends in: another user who swaps a folder and a link on
// the way while the program runs meets the rule too.
const char* RefusedLink();

// For a library that opens a file by name itself (SQLite): the folder that
// `name` ends in, reached as a call that writes through it reaches it, held
// open under `*held`, and in `path` a name of the same entry through that
// handle ("/proc/self/fd/N/ENTRY"), which looks up no part of `name` again.
// ENTRY is no link, or is free. ReleaseFolder closes it.
Fault HoldFolderOf(const char* name, char* path, size_t size, int* held);
void ReleaseFolder(int held);
// A new file `entry` in a folder that HoldFolderOf holds, holding `bytes`, that
// takes the name only once it is whole and on the disk, and only while the
// name is free (kFileExists where it is not: nothing is placed); the folder
// is synced after, so that the name survives a power cut. The file is made
// without a name where the system can; else under a temporary name beside
// it (NAME.grenlix-PID.tmp) that goes with the process, as a replacement's
// does, until a rename without replacing puts it in place. An ending at any
// moment leaves no file, or the whole one.
Fault PlaceNewFile(int held, const char* entry, const void* bytes, size_t size);

// Opening an existing file. A directory, and a file with the read-only attribute
// (no write permission bit) when `for_writing` is asked, are refused as access
// denied, whoever runs the program. A FIFO opens at once, with or without a
// writer, so that opening never waits.
Fault OpenExisting(const char* name, bool for_writing, int* fd);
// Opening a name only to ask what it is (its kind, its identity, its final
// path); no permission on the file itself is needed.
Fault OpenForQuery(const char* name, int* fd);

// Creating a file under its own name at once, with read and write access:
// the file of that name is emptied, or (kKeepExisting) must not exist.
// Refused over a read-only file.
Fault CreateFile(const char* name, CreateMode mode, int* fd);

// Creating a file that takes its name only when it is committed. A regular
// file (or a name that is free) is written under a temporary name in the same
// folder, NAME.grenlix-PID.tmp, and the file that bears the name stays as it
// was until Commit puts the new one in place with one rename; a name that is
// a symbolic link has the file it leads to replaced, the link staying. A name
// that is not a regular file (a character device, a FIFO) has nothing to
// replace and is written directly. Access is asked as CreateFile asks it.
Fault CreateReplacement(const char* name, CreateMode mode, int* fd);
// Everything written to the file reaches the disk; a file made by
// CreateReplacement then takes its name in one step (not over a file that
// appeared meanwhile when it was made with kKeepExisting, nor over a file that
// this process has open). A failed commit leaves the file pending.
Fault Commit(int fd);
// The same, but where the file of that name holds exactly the new file's
// bytes it is left as it was (its modification time and file number kept),
// the new file dropped, and *unchanged set: a week with nothing new changes
// nothing.
Fault CommitUnlessSame(int fd, bool* unchanged);
// CreateReplacement for a file committed by CommitUnlessSame: while what is
// written is, byte for byte, what the file of the name holds, nothing is
// written, only compared (an unchanged file costs no disk writes); at the
// first byte that differs the bytes matched are copied from the old file and
// writing goes on. Where another process changes the old file in the
// meantime, the write or the commit that meets it fails as a sharing
// violation, and the name keeps what it holds.
Fault CreateReplacementUnlessSame(const char* name, CreateMode mode, int* fd);
// Drops every file that CreateReplacement made and no commit put in place:
// the temporary files go, the names keep what they held; and every name that
// CreateTemporary or LinkTemporary made and nothing renamed or deleted since.
// Safe inside a signal routine; every ending of the process runs it.
void AbandonReplacements();

// Creating the file that standard output is to get whole or not at all: an
// unnamed temporary file (CreateUnnamedTemporary) whose bytes Commit copies to
// standard output, from its start. Closed, or left by the ending, without a
// commit, it is gone and standard output got nothing of it; a commit that
// fails part-way cuts a regular file there back to its length before it, and
// puts back the bytes of the file that it wrote over.
Fault CreateStandardOutputCopy(int* fd);
// A file without a name, in the temporary folder, gone once it is closed:
// room for what a run holds on the side.
Fault CreateUnnamedTemporary(int* fd);
// Where temporary files are made: $TMPDIR when it is a full path, else /tmp.
const char* TemporaryFolder();
// A new file under `name`, which must be free, that goes with the process
// unless it is renamed (Rename) or deleted (Delete) first: for a stand-in
// whose platform writes a new file under a name of its own before it renames
// it into place.
Fault CreateTemporary(const char* name, int* fd);
// A second name for the file that `existing` leads to, going with the process
// as a file of CreateTemporary does: the file keeps both names, so that a
// platform's rename can keep the old file under a new name while its first
// name still bears it, until another file takes that name in one step.
Fault LinkTemporary(const char* existing, const char* name);

// Reads through a read-ahead cache (the platform's own buffering), so callers
// may ask for small pieces without a system call each; a read as large as the
// cache, with nothing read ahead, goes straight into the caller's buffer. A
// handle left non-blocking by whoever handed it over is waited on.
Fault Read(int fd, void* buffer, uint32_t size, uint32_t* got);
// Writes all it can. A full disk (or the process's file-size limit) is kDiskFull
// with `written` telling how much reached the file; a device that takes
// nothing more (the full device) is kDeviceFull. Disk files made by the
// creations are written behind, their room on the disk reserved at each write,
// so that the answer is the same as if the bytes had gone to the file at once.
Fault Write(int fd, const void* bytes, uint32_t size, uint32_t* written);
// Writes out what waits for the file and makes it reach the disk.
Fault Sync(int fd);
// Writes out what waits for the file, then closes it. A pending replacement
// stays pending.
Fault Close(int fd);
// Deleting by name. A name whose replacement is pending has its temporary file
// dropped and keeps what it held; otherwise only a regular file is deleted (a
// device, a FIFO or a directory is refused), and a symbolic link stands for the
// file it leads to.
Fault Delete(const char* name);
// Renaming, with or without replacing a file of the new name; a file that this
// process has open is never replaced.
Fault Rename(const char* from, const char* to, bool replace);

// What a name, or an open file, is: the native edition's questions before it
// reads a list or chooses among a folder's lists.
enum class FileType : uint8_t { kRegular, kFolder, kCharacterDevice, kPipe, kOther };
struct FileStatus {
  FileType type = FileType::kOther;
  uint64_t size = 0;
  int64_t modified_seconds = 0;  // since 1970, and the nanoseconds within that second
  int32_t modified_nanoseconds = 0;
  // Which file it is, whatever its name: its device and file number.
  uint64_t device = 0;
  uint64_t index = 0;
};
// Links are followed.
Fault StatusOf(const char* name, FileStatus* status);
Fault StatusOfOpen(int fd, FileStatus* status);
// The names in a folder ("" is the current one), "." and ".." left out, each
// handed to `take`; the order is the system's.
Fault ListFolder(const char* folder, void (*take)(const char* name, void* data), void* data);

// Reading at a place, without moving the file's position or its read-ahead.
Fault ReadAt(int fd, uint64_t offset, void* buffer, uint32_t size, uint32_t* got);
// Moves a regular file's position (whence as lseek's: 0 from the start, 1
// from the position, 2 from the end) and drops what was read ahead.
Fault Seek(int fd, int64_t offset, int whence, uint64_t* at);

FileKind KindOf(int fd);
bool IsTerminal(int fd);
// Columns and rows of a terminal.
bool TerminalSize(int fd, int* columns, int* rows);
bool SameFile(int fd, const char* name);
// The device and file number of an open file.
bool FileIdentity(int fd, uint64_t* device, uint64_t* index);
// The path of the file an open handle has open, links resolved.
bool FinalPath(int fd, char* path, size_t size);

// Writes out what waits for every file (the system does so when a process ends).
void FinishAllWrites();

// The system calls that tests make fail or record beneath the real code (as a
// disk that cannot reserve room, a rename or a sync that fails would). `sync`
// forces a file or a folder to disk; the renames take each name in a folder
// held open (as renameat), and `rename_noreplace` fails where `to` exists;
// `open_unnamed` makes a file without a name in a folder held (O_TMPFILE).
struct SystemCalls {
  int (*reserve)(int fd, int mode, long offset, long length);
  int (*sync)(int fd);
  int (*rename)(int from_folder, const char* from, int to_folder, const char* to);
  int (*rename_noreplace)(int from_folder, const char* from, int to_folder, const char* to);
  int (*open_unnamed)(int folder);
};
SystemCalls& SystemCallsForTests();

}  // namespace host
