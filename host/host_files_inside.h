// What the host layer's file sources share among themselves, and no one else
// includes. Each of them keeps one concern of host_files.h, and what one needs
// of another is declared here, under the file that defines it, with the files
// that use it. It names host_files.h's types without including that header, so
// that the sources, which include both, never include each other around a
// circle.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace host {

enum class Fault : uint8_t;       // host_files.h
enum class CreateMode : uint8_t;  // host_files.h
struct SystemCalls;               // host_files.h

// The first handles, enough for the files a run has open, get a read-ahead
// (host_read_ahead.cc) and a write-behind (host_write_behind.cc); HeldOpen
// (host_replacement.cc) looks four times as far for files held open.
constexpr int kCachedHandles = 16;
inline bool Cached(int fd) { return fd >= 0 && fd < kCachedHandles; }

// host_files.cc ---------------------------------------------------------------

// This system's errno as a Fault, for every file of the host layer. `name` (or
// null) tells a missing file from a missing folder; `writing` an I/O error of
// a write from one of a read.
Fault FromErrno(int error, const char* name, bool writing);
// The folder part of a path ("" for a name without one), into `folder`.
bool FolderOf(const char* name, char* folder, size_t size);
// Where a call that writes through `name` writes: every symbolic link met on
// the way, in any part of it, followed only as the protected-links rule
// allows (RefusedLink), and its end held, `*folder` a handle of the folder
// (opened as a path only, numbered above the files' handles) and `entry` the
// name in it, which is no link (its own link when `follow_last` is false) or
// is free; the caller closes the folder. Access denied, with the link kept
// for RefusedLink, where one may not be followed; a link loop past the
// system's limit. The calls that write through a name make their calls on
// what it hands back, and look nothing up by the name again
// (host_replacement.cc too).
Fault FolderToWrite(const char* name, bool follow_last, int* folder, char* entry,
                    size_t entry_size);
// A handle held past the call (a folder, a file compared with) gets a number
// above those that files get: the caches go by a handle's number, and the
// stand-ins hand numbers out (host_replacement.cc too).
int OutOfTheWay(int handle);
// Creating the file `entry` in a folder that FolderToWrite held, as
// CreateFile does (host_replacement.cc, over what is no regular file).
Fault CreateFileAt(int folder, const char* entry, CreateMode mode, int* fd);
// No write permission bit: refused as a read-only file whoever runs the
// program (host_replacement.cc too).
bool ReadOnlyAttribute(const struct stat& info);
// A file just opened or made, as every opening hands it out: blocking,
// nothing read ahead, written behind when it is a disk file that was made
// (host_replacement.cc, host_output_copy.cc).
Fault OpenCreated(int opened, bool disk_file, int* fd);
// The system calls that tests replace (SystemCallsForTests):
// host_write_behind.cc reserves and syncs through them, host_replacement.cc
// renames and syncs.
extern SystemCalls system_calls;

// host_read_ahead.cc ----------------------------------------------------------

// What was read ahead for the handle is forgotten (it was opened, closed or
// moved): host_files.cc, host_reading.cc.
void DropReadAhead(int fd);

// host_write_behind.cc --------------------------------------------------------

// A handle's write-behind starts empty, on for a disk file the program
// created (host_files.cc).
void StartWriteCache(int fd, bool disk_file);
// Writes out what waits and gives back the room reserved past the file's end:
// host_files.cc (closing), host_replacement.cc (committing),
// host_output_copy.cc (before the copy).
Fault FinishWrites(int fd);
// Writes straight to the file, all it can (host_output_copy.cc, onto
// standard output).
Fault WriteThrough(int fd, const uint8_t* bytes, uint32_t size, uint32_t* written);
// The file made as `fd` is to replace `twin` (a handle of its own on the
// file replaced, which the write-behind now owns and closes): while every
// byte written is the twin's, in its place, nothing is written, only
// compared (host_replacement.cc, for a file committed unless the same).
void MatchWith(int fd, int twin);
// What the matching found, at the commit.
enum class Matching : uint8_t {
  kAlike,    // every byte the twin's, as many as it holds, and the twin as it was
  kUnlike,   // a byte, or the length, is not the twin's
  kUnknown,  // no matching, or the name now holds another file
};
// Ends the matching, what waited written out before (FinishWrites): where
// the file is not kAlike (or `keep_alike` is false), the bytes matched are
// copied from the twin into it first, which
// fails with kSharingViolation where another process changed the twin
// meanwhile. `named`: the file that the name holds now (null: none).
Fault EndMatching(int fd, bool keep_alike, const struct stat* named, Matching* outcome);

// host_replacement.cc ---------------------------------------------------------

// Whether `name` is one whose temporary file is pending; if so that file is
// dropped (host_files.cc, deleting).
bool DropPendingNamed(const char* name);
// A pending replacement's handle is closed: it stays pending (host_files.cc).
void ForgetReplacementHandle(int fd);

// host_output_copy.cc ---------------------------------------------------------

// Whether the handle is the file that standard output gets at its commit, and
// that copy (host_replacement.cc, committing).
bool IsStandardOutputCopy(int fd);
Fault CopyToStandardOutput(int fd);
// The handle is closed: if it was the copy, standard output gets nothing
// (host_files.cc).
void ForgetStandardOutputCopy(int fd);

}  // namespace host
