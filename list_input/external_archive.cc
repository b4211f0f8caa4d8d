#include "list_input/external_archive.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/host_files.h"

namespace list_input {

// How an archiver is run. {archive}, {member} and {entry} stand for the
// archive's path, the member's name (left out when the archive holds only
// it) and its number among the archive's entries.
struct Archiver {
  const char* program;
  const char* words[7];
  int output;               // the descriptor it writes the member to
  bool trailing_form_feed;  // ends each member with a form feed
};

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
      members->push_back({NameIn(header + 2, kArcNameSize),
                          method == 1 ? packed : Little32(header + 25), Little16(header + 23),
                          count});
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
      members->push_back({NameIn(basic + first_size, basic_size - first_size), Little32(basic + 16),
                          Little32(basic + 20), count - 1});
    offset += packed;
  }
  *reason = "too many members";
  return false;
}

// Quickest to start first: unar takes ten times as long as the others.
const Archiver kArcArchivers[] = {
    {"nomarch", {"-p", "-U", "{archive}", "{member}"}, 1, false},
    {"arc", {"p", "{archive}", "{member}"}, 1, true},
    {"unar", {"-q", "-o", "-", "-i", "{archive}", "{entry}"}, 1, false},
};
// arj writes its messages to standard output: the member goes to a
// descriptor of its own.
const Archiver kArjArchivers[] = {
    {"arj", {"e", "-y", "-jw/dev/fd/3", "{archive}", "{member}"}, 3, false},
    {"unar", {"-q", "-o", "-", "-i", "{archive}", "{entry}"}, 1, false},
};

// The kind's archivers as the message names them: its own Debian packages.
const char* PackagesOf(ExternalKind kind) {
  return kind == ExternalKind::kArc ? "arc or nomarch" : "arj or unar";
}

// A path that no archiver takes for an option.
std::string NotAnOption(const std::string& path) {
  return !path.empty() && path[0] == '-' ? "./" + path : path;
}

// The CRCs the archives state of their members: ARC's CRC-16 (polynomial
// A001h reflected, starting at 0), ARJ's CRC-32 (EDB88320h reflected,
// starting and ending inverted), each a byte at a time from a table.
struct CrcTables {
  uint16_t arc[256];
  uint32_t arj[256];
  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t a = i, j = i;
      for (int bit = 0; bit < 8; ++bit) {
        a = (a & 1) ? (a >> 1) ^ 0xA001u : a >> 1;
        j = (j & 1) ? (j >> 1) ^ 0xEDB88320u : j >> 1;
      }
      arc[i] = static_cast<uint16_t>(a);
      arj[i] = j;
    }
  }
};
const CrcTables kCrcTables;

uint32_t FeedCrc(ExternalKind kind, uint32_t crc, const uint8_t* bytes, size_t size) {
  if (kind == ExternalKind::kArc) {
    for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kCrcTables.arc[(crc ^ bytes[i]) & 0xFF];
    return crc;
  }
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kCrcTables.arj[(crc ^ bytes[i]) & 0xFF];
  return ~crc;
}

constexpr int kPatienceMs = kPatienceSeconds * 1000;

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
  int status;
  // Its output is no longer wanted.
  (void)host::EndChild(&child_, true, 0, &status);
  tool_.clear();
  member_ = ExternalMember();
  given_ = extra_ = 0;
  crc_ = 0;
  at_end_ = false;
  failure_ = ListStatus();
}

ListStatus Unpacker::Damaged(const std::string& what) const {
  return {ListFault::kDamagedArchive, 0,
          std::string("damaged ") + ExternalKindName(kind_) + " archive: " + tool_ + " " + what};
}

// The archiver stopped, and the failure kept for every later read.
ListStatus Unpacker::Stopped(ListStatus why) {
  int status;
  (void)host::EndChild(&child_, true, 0, &status);
  at_end_ = true;
  failure_ = why;
  return why;
}

ListStatus Unpacker::Start(ExternalKind kind, const std::string& archive_path,
                           const ExternalMember& member, bool only_member) {
  Close();
  kind_ = kind;
  member_ = member;
  const Archiver* archiver = nullptr;
  std::string program;
  ListStatus started = ChooseArchiver(&archiver, &program);
  if (started.ok()) started = CheckMember(only_member);
  if (!started.ok()) return started;
  std::vector<std::string> words = ArchiverWords(*archiver, program, archive_path, only_member);
  return StartArchiver(program, &words, archiver->output);
}

// The first of the kind's archivers that is installed, quickest first.
ListStatus Unpacker::ChooseArchiver(const Archiver** chosen, std::string* program) {
  const Archiver* first = kind_ == ExternalKind::kArc ? kArcArchivers : kArjArchivers;
  const size_t count =
      kind_ == ExternalKind::kArc ? std::size(kArcArchivers) : std::size(kArjArchivers);
  for (size_t i = 0; i < count && *chosen == nullptr; ++i) {
    if (host::FindProgram(first[i].program, program)) *chosen = &first[i];
  }
  if (*chosen == nullptr)
    return {ListFault::kNoArchiver, 0,
            std::string("an ") + ExternalKindName(kind_) + " archive: install " +
                PackagesOf(kind_) + " to read it"};
  tool_ = (*chosen)->program;
  trailing_form_feed_ = (*chosen)->trailing_form_feed;
  return ListStatus();
}

// What the archive's headers say of the member, before an archiver is asked
// for it.
ListStatus Unpacker::CheckMember(bool only_member) const {
  if (member_.size > kLargestMember)
    return {ListFault::kDamagedArchive, 0,
            std::string("an ") + ExternalKindName(kind_) + " archive whose member unpacks to " +
                std::to_string(member_.size) + " bytes: more than any nodelist holds"};
  // A name that an archiver would take for an option is no list's.
  if (!only_member && (member_.name.empty() || member_.name[0] == '-'))
    return Damaged("cannot be asked for the member \"" + member_.name + "\"");
  return ListStatus();
}

// The archiver's words, its own path first.
std::vector<std::string> Unpacker::ArchiverWords(const Archiver& archiver,
                                                 const std::string& program,
                                                 const std::string& archive_path,
                                                 bool only_member) const {
  std::vector<std::string> words = {program};
  for (const char* word : archiver.words) {
    if (word == nullptr) break;
    std::string text = word;
    if (text == "{archive}") text = NotAnOption(archive_path);
    if (text == "{entry}") text = std::to_string(member_.entry);
    if (text == "{member}") {
      if (only_member) continue;
      text = member_.name;
    }
    words.push_back(text);
  }
  return words;
}

// The archiver as a child, writing the member to `output`.
ListStatus Unpacker::StartArchiver(const std::string& program, std::vector<std::string>* words,
                                   int output) {
  std::vector<char*> argv;
  for (std::string& word : *words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const host::Fault fault = host::StartChild(program.c_str(), argv.data(), output, &child_);
  if (fault != host::Fault::kNone)
    return Damaged("could not be started: " + FailureOf(ListFault::kReadFailed, fault).reason);
  return ListStatus();
}

// The archiver's end: its status, and the size and CRC of what it gave
// against what the archive states.
ListStatus Unpacker::Finish() {
  at_end_ = true;
  int status = 0;
  const host::Fault ended = host::EndChild(&child_, false, kPatienceMs, &status);
  if (ended == host::Fault::kTimedOut)
    return {ListFault::kReadFailed, 0,
            tool_ + " did not end for " + std::to_string(kPatienceSeconds) +
                " seconds after its output, and was stopped"};
  if (status != 0) return Damaged("failed (status " + std::to_string(status) + ")");
  const bool form_feed_only = trailing_form_feed_ && extra_ == 1 && last_extra_ == '\f';
  if (given_ < member_.size || (extra_ > 0 && !form_feed_only))
    return Damaged("gave " + std::to_string(given_ + extra_) + " bytes of the member's " +
                   std::to_string(member_.size));
  if (crc_ != member_.crc) return Damaged("gave bytes that do not match the member's CRC");
  return ListStatus();
}

ListStatus Unpacker::Read(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!failure_.ok()) return failure_;
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (!at_end_ && size > 0) {
    uint32_t n = 0;
    const host::Fault fault = host::ReadChild(
        child_, bytes, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)), &n, kPatienceMs);
    if (fault == host::Fault::kTimedOut)
      return Stopped({ListFault::kReadFailed, 0,
                      tool_ + " gave nothing for " + std::to_string(kPatienceSeconds) +
                          " seconds, and was stopped"});
    if (fault != host::Fault::kNone) return Stopped(FailureOf(ListFault::kReadFailed, fault));
    if (n == 0) {
      ListStatus finished = Finish();
      if (!finished.ok()) failure_ = finished;
      return finished;
    }
    // Past the member's size only what the archiver adds of its own, and
    // not a byte more.
    uint64_t wanted = member_.size - given_;
    if (n > wanted) {
      extra_ += n - wanted;
      last_extra_ = bytes[n - 1];
      const uint64_t allowed = trailing_form_feed_ ? 1 : 0;
      if (extra_ > allowed)
        return Stopped(
            Damaged("gave more than the member's " + std::to_string(member_.size) + " bytes"));
      n = static_cast<uint32_t>(wanted);
    }
    given_ += n;
    crc_ = FeedCrc(kind_, crc_, bytes, n);
    if (n > 0) {
      *got = n;
      return ListStatus();
    }
  }
  return ListStatus();
}

}  // namespace list_input
