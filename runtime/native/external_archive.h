// ARC and ARJ archives, FidoNet's packers of old (NODELIST.A45, NODELIST.J45),
// which libarchive does not read. Their members are listed here from the
// archive's own headers; a member's bytes come from one of Debian's archivers,
// started without a shell:
//
//   ARC: nomarch -p -U ARCHIVE MEMBER, arc p ARCHIVE MEMBER, or unar -q -o - ARCHIVE MEMBER
//   ARJ: unar -q -o - ARCHIVE MEMBER, or arj e ARCHIVE FOLDER/ MEMBER
//
// the first of them found on the PATH. The pipe ones are read as they write;
// arj writes into a private temporary folder, and the member is read from
// there once arj is done (the folder is gone by then, the file held open).
// What the archiver gives is checked against the size the archive states.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/native/list_error.h"

namespace native {

enum class ExternalKind : uint8_t { kNone, kArc, kArj };

// What the first bytes of a file say it is.
ExternalKind ExternalKindOf(const uint8_t* head, size_t size);
// "ARC", "ARJ".
const char* ExternalKindName(ExternalKind kind);

struct ExternalMember {
  std::string name;   // as stored, folders included
  uint64_t size = 0;  // unpacked
};

// The regular-file members of the archive open as `fd`, in archive order,
// from its headers; false with *reason when they cannot be gone through.
bool ListExternalMembers(ExternalKind kind, int fd, std::vector<ExternalMember>* members,
                         std::string* reason);

// One member's bytes from an archiver run for it.
class Unpacker {
 public:
  Unpacker() = default;
  ~Unpacker();
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // `only_member`: the archive holds just this one (no name need be given).
  // kNoArchiver when none of the kind's archivers is installed.
  [[nodiscard]] ListError Start(ExternalKind kind, const std::string& archive_path,
                                const ExternalMember& member, bool only_member);
  [[nodiscard]] ListError Read(void* buffer, size_t size, size_t* got);
  // Ends the archiver if it still runs, and removes what it left.
  void Close();

  // The archiver that is read, for messages ("nomarch").
  const std::string& tool() const { return tool_; }

 private:
  ListError Finish();
  ListError Damaged(const std::string& what) const;

  ExternalKind kind_ = ExternalKind::kNone;
  std::string tool_;
  pid_t child_ = -1;
  int fd_ = -1;
  uint64_t expected_ = 0;
  uint64_t given_ = 0;
  uint64_t extra_ = 0;  // bytes after the member's size
  uint8_t last_extra_ = 0;
  bool trailing_form_feed_ = false;  // arc p ends each member with one
  bool at_end_ = false;
  ListError failure_;
};

}  // namespace native
