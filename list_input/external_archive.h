// ARC and ARJ archives, FidoNet's packers of old (NODELIST.A45, NODELIST.J45),
// which libarchive does not read. Their members are listed here from the
// archive's own headers; a member's bytes come from one of Debian's archivers,
// started without a shell, the first of them found on the PATH:
//
//   ARC: nomarch -p -U ARCHIVE MEMBER, arc p ARCHIVE MEMBER, or unar -q -o - -i ARCHIVE ENTRY
//   ARJ: arj e -y -jw/dev/fd/3 ARCHIVE MEMBER, or unar -q -o - -i ARCHIVE ENTRY
//
// Each writes the member into a pipe, read as it comes: nothing is unpacked
// to disk. What an archiver gives is held to what the archive states of the
// member: its size (arc p adds a form feed) and its CRC; more than the size
// stops the archiver at once. An archiver that gives nothing for
// kPatienceSeconds, or does not end once its output has, is stopped. Every
// archiver ends with the reading (host_children.h), so that reading only a
// member's first block (a list's head) unpacks no more than the pipe holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_children.h"
#include "list_input/list_status.h"

namespace list_input {

// No nodelist unpacks to this much (the whole FidoNet list is 3 MB): a member
// that states more, or gives more, is refused, whatever its archive's kind.
constexpr uint64_t kLargestMember = uint64_t{256} << 20;
// How long an archiver may give nothing before it is stopped.
constexpr int kPatienceSeconds = 15;

enum class ExternalKind : uint8_t { kNone, kArc, kArj };

// What the first bytes of a file say it is.
ExternalKind ExternalKindOf(const uint8_t* head, size_t size);
// "ARC", "ARJ".
const char* ExternalKindName(ExternalKind kind);

struct ExternalMember {
  std::string name;   // as stored, folders included
  uint64_t size = 0;  // unpacked
  uint32_t crc = 0;   // of the unpacked bytes: CRC-16 in ARC, CRC-32 in ARJ
  size_t entry = 0;   // among all the archive's entries, folders included
};

// The regular-file members of the archive open as `fd`, in archive order,
// from its headers; false with *reason when they cannot be gone through.
bool ListExternalMembers(ExternalKind kind, int fd, std::vector<ExternalMember>* members,
                         std::string* reason);

struct Archiver;  // how an archiver is run (external_archive.cc)

// One member's bytes from an archiver run for it.
class Unpacker {
 public:
  Unpacker() = default;
  ~Unpacker();
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // `only_member`: the archive holds just this one (no name need be given).
  // kNoArchiver when none of the kind's archivers is installed.
  [[nodiscard]] ListStatus Start(ExternalKind kind, const std::string& archive_path,
                                 const ExternalMember& member, bool only_member);
  [[nodiscard]] ListStatus Read(void* buffer, size_t size, size_t* got);
  // Stops the archiver if it still runs.
  void Close();

  // The archiver that is read, for messages ("nomarch").
  const std::string& tool() const { return tool_; }

 private:
  // The steps of Start, in their order.
  ListStatus ChooseArchiver(const Archiver** chosen, std::string* program);
  ListStatus CheckMember(bool only_member) const;
  std::vector<std::string> ArchiverWords(const Archiver& archiver, const std::string& program,
                                         const std::string& archive_path, bool only_member) const;
  ListStatus StartArchiver(const std::string& program, std::vector<std::string>* words, int output);

  ListStatus Finish();
  ListStatus Damaged(const std::string& what) const;
  ListStatus Stopped(ListStatus why);

  ExternalKind kind_ = ExternalKind::kNone;
  std::string tool_;
  host::Child child_;
  ExternalMember member_;
  uint64_t given_ = 0;  // of the member's bytes
  uint32_t crc_ = 0;    // of those bytes, as far as given
  uint64_t extra_ = 0;  // bytes after the member's size
  uint8_t last_extra_ = 0;
  bool trailing_form_feed_ = false;  // arc p ends each member with one
  bool at_end_ = false;
  ListStatus failure_;
};

}  // namespace list_input
