#include "runtime/native/external_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "runtime/host/host_files.h"

extern char** environ;

namespace native {
namespace {

constexpr uint8_t kArcMark = 0x1A;
constexpr uint8_t kArjMark[2] = {0x60, 0xEA};
// An ARC header: the mark, the method, a name of 13 bytes, the packed size,
// date, time and CRC; all but the oldest method add the unpacked size.
constexpr size_t kArcHeader = 29;
constexpr size_t kArcOldHeader = 25;
constexpr size_t kArcNameSize = 13;
// ARC 6 and later use methods from 30 on for folders and archive notes.
constexpr uint8_t kArcLastFileMethod = 29;
// The largest basic header an ARJ archive may have.
constexpr size_t kArjMostHeader = 2600;
constexpr uint8_t kArjMainHeader = 2;
constexpr uint8_t kArjBinary = 0;
constexpr uint8_t kArjText = 1;
constexpr size_t kMostMembers = 65536;

uint32_t Little32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads `size` bytes at `offset`; how many there were.
size_t ReadAt(int fd, uint8_t* into, size_t size, uint64_t offset) {
  size_t have = 0;
  while (have < size) {
    uint32_t got = 0;
    if (host::ReadAt(fd, offset + have, into + have, static_cast<uint32_t>(size - have), &got) !=
            host::Fault::kNone ||
        got == 0)
      break;
    have += got;
  }
  return have;
}

std::string NameIn(const uint8_t* bytes, size_t room) {
  const void* end = std::memchr(bytes, 0, room);
  return std::string(
      reinterpret_cast<const char*>(bytes),
      end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) : room);
}

bool ArcMembers(int fd, std::vector<ExternalMember>* members, std::string* reason) {
  uint64_t offset = 0;
  for (size_t count = 0; count < kMostMembers; ++count) {
    uint8_t header[kArcHeader];
    const size_t have = ReadAt(fd, header, sizeof header, offset);
    if (have < 2 || header[0] != kArcMark) {
      *reason = "no member header where one should be";
      return false;
    }
    const uint8_t method = header[1];
    if (method == 0) return true;
    const size_t header_size = method == 1 ? kArcOldHeader : kArcHeader;
    if (have < header_size) {
      *reason = "cut short in a member header";
      return false;
    }
    const uint32_t packed = Little32(header + 15);
    if (method <= kArcLastFileMethod)
      members->push_back(
          {NameIn(header + 2, kArcNameSize), method == 1 ? packed : Little32(header + 25)});
    offset += header_size + packed;
  }
  *reason = "too many members";
  return false;
}

bool ArjMembers(int fd, std::vector<ExternalMember>* members, std::string* reason) {
  uint64_t offset = 0;
  for (size_t count = 0; count < kMostMembers; ++count) {
    uint8_t start[4];
    if (ReadAt(fd, start, sizeof start, offset) < sizeof start || start[0] != kArjMark[0] ||
        start[1] != kArjMark[1]) {
      *reason = "no header where one should be";
      return false;
    }
    const size_t basic_size = Little16(start + 2);
    if (basic_size == 0) return true;
    uint8_t basic[kArjMostHeader];
    if (basic_size > sizeof basic || basic_size < 30 ||
        ReadAt(fd, basic, basic_size, offset + 4) < basic_size) {
      *reason = "a damaged header";
      return false;
    }
    // The basic header, its CRC, then extended headers, each with its CRC,
    // up to one of size 0.
    offset += 4 + basic_size + 4;
    for (;;) {
      uint8_t size[2];
      if (ReadAt(fd, size, sizeof size, offset) < sizeof size) {
        *reason = "cut short in a header";
        return false;
      }
      offset += 2;
      if (Little16(size) == 0) break;
      offset += Little16(size) + 4u;
    }
    const size_t first_size = basic[0];
    const uint8_t type = basic[6];
    if (count == 0) {
      if (type != kArjMainHeader) {
        *reason = "no main header";
        return false;
      }
      continue;
    }
    const uint32_t packed = Little32(basic + 12);
    if ((type == kArjBinary || type == kArjText) && first_size < basic_size)
      members->push_back(
          {NameIn(basic + first_size, basic_size - first_size), Little32(basic + 16)});
    offset += packed;
  }
  *reason = "too many members";
  return false;
}

// The program's path on the PATH, or "" when it is not installed.
std::string FindProgram(const char* name) {
  const char* path = getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t from = 0;
  for (;;) {
    size_t colon = folders.find(':', from);
    std::string folder =
        folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat status;
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return "";
    from = colon + 1;
  }
}

// How an archiver is run. {archive}, {member} and {folder} stand for the
// archive's path, the member's name (left out when the archive holds only
// it) and the temporary folder.
struct Archiver {
  const char* program;
  const char* words[6];
  bool into_folder;         // writes into {folder}, not to standard output
  bool trailing_form_feed;  // ends each member with a form feed
};

const Archiver kArcArchivers[] = {
    {"nomarch", {"-p", "-U", "{archive}", "{member}"}, false, false},
    {"arc", {"p", "{archive}", "{member}"}, false, true},
    {"unar", {"-q", "-o", "-", "{archive}", "{member}"}, false, false},
};
const Archiver kArjArchivers[] = {
    {"unar", {"-q", "-o", "-", "{archive}", "{member}"}, false, false},
    {"arj", {"e", "-y", "{archive}", "{folder}", "{member}"}, true, false},
};

// The kind's archivers as the message names them: its own Debian packages.
const char* PackagesOf(ExternalKind kind) {
  return kind == ExternalKind::kArc ? "arc or nomarch" : "arj or unar";
}

// A path that no archiver takes for an option.
std::string NotAnOption(const std::string& path) {
  return !path.empty() && path[0] == '-' ? "./" + path : path;
}

// Removes the temporary folder and what the archiver left in it.
void RemoveFolder(const std::string& folder) {
  if (DIR* directory = opendir(folder.c_str())) {
    while (const struct dirent* entry = readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        unlinkat(dirfd(directory), entry->d_name, 0);
    }
    closedir(directory);
  }
  rmdir(folder.c_str());
}

std::string TemporaryRoot() {
  const char* root = getenv("TMPDIR");
  return root != nullptr && root[0] == '/' ? root : "/tmp";
}

// Waits for the child; its exit status, or 128 + the signal that ended it.
int Reap(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ExternalKind ExternalKindOf(const uint8_t* head, size_t size) {
  if (size >= kArcHeader && head[0] == kArcMark && head[1] >= 1 && head[1] <= kArcLastFileMethod) {
    // A name of printable characters, ended by a NUL within its 13 bytes.
    const void* end = std::memchr(head + 2, 0, kArcNameSize);
    if (end == nullptr || end == head + 2) return ExternalKind::kNone;
    for (const uint8_t* p = head + 2; p < end; ++p)
      if (*p <= 0x20 || *p >= 0x7F) return ExternalKind::kNone;
    return ExternalKind::kArc;
  }
  if (size >= 4 + 30 && head[0] == kArjMark[0] && head[1] == kArjMark[1]) {
    const size_t basic_size = Little16(head + 2);
    if (basic_size >= 30 && basic_size <= kArjMostHeader && head[4 + 6] == kArjMainHeader)
      return ExternalKind::kArj;
  }
  return ExternalKind::kNone;
}

const char* ExternalKindName(ExternalKind kind) {
  return kind == ExternalKind::kArc ? "ARC" : "ARJ";
}

bool ListExternalMembers(ExternalKind kind, int fd, std::vector<ExternalMember>* members,
                         std::string* reason) {
  return kind == ExternalKind::kArc ? ArcMembers(fd, members, reason)
                                    : ArjMembers(fd, members, reason);
}

Unpacker::~Unpacker() { Close(); }

void Unpacker::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (child_ > 0) {
    // Its output is no longer wanted.
    kill(child_, SIGKILL);
    Reap(child_);
  }
  child_ = -1;
  tool_.clear();
  expected_ = given_ = extra_ = 0;
  at_end_ = false;
  failure_ = ListError();
}

ListError Unpacker::Damaged(const std::string& what) const {
  return {ListFault::kDamagedArchive, 0,
          std::string("damaged ") + ExternalKindName(kind_) + " archive: " + tool_ + " " + what};
}

ListError Unpacker::Start(ExternalKind kind, const std::string& archive_path,
                          const ExternalMember& member, bool only_member) {
  Close();
  kind_ = kind;
  expected_ = member.size;
  const Archiver* archiver = nullptr;
  std::string program;
  const Archiver* first = kind == ExternalKind::kArc ? kArcArchivers : kArjArchivers;
  const size_t count =
      kind == ExternalKind::kArc ? std::size(kArcArchivers) : std::size(kArjArchivers);
  for (size_t i = 0; i < count && archiver == nullptr; ++i) {
    program = FindProgram(first[i].program);
    if (!program.empty()) archiver = &first[i];
  }
  if (archiver == nullptr)
    return {ListFault::kNoArchiver, 0,
            std::string("an ") + ExternalKindName(kind) + " archive: install " + PackagesOf(kind) +
                " to read it"};
  tool_ = archiver->program;
  trailing_form_feed_ = archiver->trailing_form_feed;
  // A name that an archiver would take for an option is no list's.
  if (!only_member && (member.name.empty() || member.name[0] == '-'))
    return Damaged("cannot be asked for the member \"" + member.name + "\"");

  std::string folder;
  if (archiver->into_folder) {
    std::string pattern = TemporaryRoot() + "/grenlix-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      return {ListFault::kReadFailed, errno,
              SystemErrorText(errno) + " (a temporary folder in " + TemporaryRoot() + ")"};
    folder = pattern;
  }
  std::vector<std::string> words = {program};
  for (const char* word : archiver->words) {
    if (word == nullptr) break;
    std::string text = word;
    if (text == "{archive}") text = NotAnOption(archive_path);
    if (text == "{folder}") text = folder + "/";
    if (text == "{member}") {
      if (only_member) continue;
      text = member.name;
    }
    words.push_back(text);
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int ends[2] = {-1, -1};
  if (!archiver->into_folder && pipe2(ends, O_CLOEXEC) != 0)
    return {ListFault::kReadFailed, errno, SystemErrorText(errno)};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (archiver->into_folder) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  }
  // What the archiver says is its own: the outcome is told from what it gives.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (ends[1] >= 0) close(ends[1]);
  if (spawned != 0) {
    if (ends[0] >= 0) close(ends[0]);
    if (!folder.empty()) RemoveFolder(folder);
    return Damaged("could not be started: " + SystemErrorText(spawned));
  }

  if (!archiver->into_folder) {
    child_ = child;
    fd_ = ends[0];
    return ListError();
  }
  const int status = Reap(child);
  // arj writes the member under its own name, without its folders.
  const size_t slash = member.name.find_last_of("/\\");
  const std::string written =
      folder + "/" + (slash == std::string::npos ? member.name : member.name.substr(slash + 1));
  if (status == 0) fd_ = open(written.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  RemoveFolder(folder);
  if (status != 0) return Damaged("failed (status " + std::to_string(status) + ")");
  if (fd_ < 0) return Damaged("gave no member");
  return ListError();
}

// The archiver's end: its status, and the size it gave against the size the
// archive states.
ListError Unpacker::Finish() {
  at_end_ = true;
  int status = 0;
  if (child_ > 0) {
    status = Reap(child_);
    child_ = -1;
  }
  if (status != 0) return Damaged("failed (status " + std::to_string(status) + ")");
  const bool form_feed_only = trailing_form_feed_ && extra_ == 1 && last_extra_ == '\f';
  if (given_ < expected_ || (extra_ > 0 && !form_feed_only))
    return Damaged("gave " + std::to_string(given_ + extra_) + " bytes of the member's " +
                   std::to_string(expected_));
  return ListError();
}

ListError Unpacker::Read(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!failure_.ok()) return failure_;
  while (!at_end_ && fd_ >= 0) {
    ssize_t n = read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure_ = {ListFault::kReadFailed, errno, SystemErrorText(errno)};
    if (n == 0) {
      ListError finished = Finish();
      if (!finished.ok()) failure_ = finished;
      return finished;
    }
    // Past the member's size only what the archiver adds of its own.
    uint64_t wanted = expected_ - given_;
    if (static_cast<uint64_t>(n) > wanted) {
      extra_ += static_cast<uint64_t>(n) - wanted;
      last_extra_ = static_cast<uint8_t*>(buffer)[n - 1];
      n = static_cast<ssize_t>(wanted);
    }
    given_ += static_cast<uint64_t>(n);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return ListError();
    }
  }
  return ListError();
}

}  // namespace native
