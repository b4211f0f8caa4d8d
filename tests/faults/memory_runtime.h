// The program run inside a test or a fuzzer: the runtime interface of the
// chosen target over an in-memory platform. Files are named byte strings,
// other names of a file (links, "./" spellings) lead to the same file,
// failures are injected where a host would fail (a read that fails from some
// byte on, a full disk, a full standard output), and every ending comes back
// to the caller instead of ending the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>

#include "runtime/text_engine.h"

namespace memory {

enum class Target : uint8_t { kDos, kOs2, kWin32 };

inline constexpr size_t kNever = std::numeric_limits<size_t>::max();

struct File {
  std::string bytes;
  bool read_only = false;  // the read-only attribute
};

struct Faults {
  size_t read_fails_at = kNever;  // reads of any named file fail from this byte on
  size_t disk_space = kNever;     // bytes that written named files may still take, all together
  size_t stdout_space = kNever;   // bytes that standard output still takes
  uint32_t read_chunk = 0;        // most bytes a read delivers; 0: all that are asked for
};

struct World {
  std::map<std::string, File> files;
  std::map<std::string, std::string> links;  // another name -> the name of the file it leads to
  Faults faults;
  std::string stdout_bytes;

  // What happened, for the checks.
  bool read_fault_met = false;    // a read failed
  bool disk_full_met = false;     // a write to a named file was cut or refused
  bool stdout_full_met = false;   // a write to standard output was cut
  int open_handles = 0;           // named files open at the ending
  int buffers_out = 0;            // Windows transfer buffers not given back at the ending
};

// The name of the file that `name` leads to ("./" prefixes and links followed).
std::string Resolve(const World& world, std::string_view name);

// The TextTarget of `target` over `world` (valid while `world` lives).
const TextTarget& TargetFor(Target target, World& world);

struct Ending {
  int status;
  bool run_time_failure;  // EndWithFailure (DOS, OS/2) or a raised failure (Windows)
};

// Starts the target with `arguments` (the process arguments joined by one
// blank each, as the host hands them over) and runs the driver to its ending.
Ending Run(Target target, World& world, std::string_view arguments);

}  // namespace memory
