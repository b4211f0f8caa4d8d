// The one platform of the in-process tests: an in-memory host linked in place
// of the real host layer (host), so that the real stand-ins, each
// edition's adapters and endings, and the program above them run on named byte
// strings. Failures are injected where the system fails: the n-th call of a kind
// of operation fails with a chosen fault, a disk fills, reads come in small
// pieces, a file appears while the run goes on. Every ending of the program
// comes back to the caller as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host_files.h"

namespace memory {

// The kinds of the host layer's operations that a fault can meet; each is counted.
enum class Operation : uint8_t {
  kOpen,    // opening an existing file (for reading, writing or a question)
  kCreate,  // creating a file, directly or as a replacement
  kRead,
  kWrite,
  kSync,   // a sync, and the one of a commit
  kPlace,  // a rename: a commit's, or the Windows stand-in's move
  kClose,
  kDelete,
  kMemory,  // memory taken by the process
};
inline constexpr int kOperations = 9;

// The at-th call of the operation (counted from 1 since the world was used)
// fails with `fault`.
struct InjectedFault {
  Operation operation;
  int64_t at;
  host::Fault fault;
};

// Another program makes the file `name` just before the at-th call of the
// operation.
struct Appearance {
  Operation before;
  int64_t at;
  std::string name;
  std::string bytes;
};

enum class FileKind : uint8_t {
  kRegular,
  kDevice,      // takes everything and gives nothing, as the null device does
  kFullDevice,  // takes nothing
  kPipe,
};

struct File {
  std::string bytes;
  bool read_only = false;
  FileKind kind = FileKind::kRegular;
  int64_t modified_seconds = 0;  // since 1970
};

// The files of the standard handles 0, 1 and 2.
inline constexpr const char* kStandardInput = "<standard input>";
inline constexpr const char* kStandardOutput = "<standard output>";
inline constexpr const char* kStandardError = "<standard error>";
// What standard output is to get at the commit of the file made for it.
inline constexpr const char* kStandardOutputCopy = "<standard output copy>";

inline constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

struct World {
  World();

  // A name "folder/name" lies in the folder "folder", which is there while a
  // file lies in it.
  std::map<std::string, File> files;
  std::map<std::string, std::string> links;  // another name -> the name it leads to
  // Links of `links` that another user planted in a folder anyone may write
  // to: a call that writes through them is refused (host::RefusedLink).
  std::set<std::string> foreign_links;
  std::vector<InjectedFault> failures;
  std::vector<Appearance> appearances;
  uint32_t read_piece = 0;            // most bytes a read delivers; 0: all that are asked for
  size_t read_fails_at = kUnlimited;  // reads of a named file fail once they reach this byte
  size_t disk_space = kUnlimited;  // bytes that writes to named files may add in all (a full disk)
  size_t stdout_space = kUnlimited;  // bytes that standard output takes (a file on a full disk)

  // What happened.
  struct Call {
    Operation operation;
    std::string name;  // of the file the call was about
    uint32_t size;     // bytes asked to read or given to write
  };
  std::vector<Call> calls;
  int64_t counts[kOperations] = {};
  bool fault_met = false;       // a failure, a full disk or a failing read was met
  bool read_fault_met = false;  // a read failed
  bool disk_full_met = false;   // a write to a named file found the disk full
  int open_at_ending = -1;      // named files still open when the program ended
  size_t disk_used = 0;         // bytes written to named files

  // The bytes of a file, or "" when there is none.
  const std::string& Bytes(const std::string& name) const;
  // The names of the files, temporary ones included.
  std::vector<std::string> Names() const;
  // The calls of one operation.
  std::vector<Call> CallsOf(Operation operation) const;
};

// The name of the file that `name` leads to ("./" and links followed).
std::string Resolve(const World& world, std::string name);

// The world the in-memory host stands on from now on: its handles start afresh.
void Use(World& world);

struct Ending {
  int status;
};

// Starts the edition linked in with the process arguments (the program's
// name first) and runs `program` (the driver's RunDriver) to its ending, on
// `world`, as the edition's main would.
Ending RunProgram(World& world, const std::vector<std::string>& arguments, void (*program)());

}  // namespace memory
