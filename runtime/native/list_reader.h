// The bytes of a nodelist, in whatever wrapping it reaches the user: a plain
// file, standard input ("-"), a ZIP archive such as the weekly NODELIST.Z33,
// gzip-compressed data, or anything else libarchive reads (LHA, RAR, 7z, tar,
// bzip2, xz...). What the bytes are is told by their content, never by the
// file's name: the first 64 KB are probed by libarchive's own detection, and
// only what it takes for an archive or for compressed data goes through it.
// Plain files are read with read(2) and nothing in between.
//
// The list inside an archive: regular-file members only; the one member when
// there is one; otherwise among the members whose name ends in '.' and a day
// number 001-366 (FSXNET.050, any folder before it), the newest by the
// year's-turn rule of NewestDay (newest_list.h), the first in the archive
// when several carry that day. Several members none of which carries a day
// number are refused, and so is an archive without a regular-file member.
//
// A UTF-8 byte-order mark (EF BB BF) at the very start of the list's bytes is
// dropped.
//
// Standard input is read once: what the probe looked at is kept and handed
// out again. Compressed data arriving there is read as it comes; an archive
// is held in memory whole, so that its members can be listed before the list
// is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct archive;

namespace native {

struct FileSource;  // what libarchive reads a file descriptor through

enum class ListFault : uint8_t {
  kNone,
  kCannotOpen,      // the system refused the name, or it is a folder
  kDamagedArchive,  // libarchive could not read the archive or compressed data
  kNoListMember,    // an archive without a regular file, or with several and no nodelist
  kReadFailed,      // a read of the file failed
};

struct ListError {
  ListFault fault = ListFault::kNone;
  int system_error = 0;  // errno, where the system gave one
  // Lower-case English, without the file's name, e.g. "no such file or
  // directory", "damaged ZIP archive: truncated ZIP file header", "damaged
  // gzip data: ...", "damaged archive: truncated gzip input" (where libarchive
  // failed before it named the format).
  std::string reason;

  bool ok() const { return fault == ListFault::kNone; }
};

class ListReader {
 public:
  ListReader();
  ~ListReader();
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  // Opens `path`, or standard input when it is "-". A FIFO without a writer
  // does not hold the open up. Failures here mean no byte of the list was read.
  [[nodiscard]] ListError Open(const std::string& path);
  // Up to `size` bytes of the list into `buffer`; *got is 0 only at the end.
  // A failure is final: every later call answers it again.
  [[nodiscard]] ListError Read(void* buffer, size_t size, size_t* got);
  void Close();

  // Whether the bytes come through libarchive (an archive or compressed data).
  bool is_archive() const { return archive_ != nullptr; }
  // The file descriptor read from (the archive's own for an archive), -1 when
  // closed.
  int fd() const { return fd_; }
  // The member read from an archive, as named there; for compressed data the
  // name it stores, if any. Empty for a plain file.
  const std::string& member_name() const { return member_name_; }
  // What the wrapping is, for messages: "ZIP", "LHA", "tar", "gzip"... Empty
  // for a plain file.
  const std::string& format_name() const { return format_name_; }

 private:
  ListError Fail(ListError error);
  ListError OpenArchive();
  ListError StartArchivePass(struct archive** made);
  ListError ArchiveFailure(struct archive* a);
  void TakeStart();

  int fd_ = -1;
  bool owns_fd_ = false;
  bool seekable_ = false;
  std::unique_ptr<FileSource> source_;
  std::vector<uint8_t> spooled_;  // a non-seekable input read whole, when it is an archive
  bool streaming_ = false;        // compressed data read from a pipe as it comes
  struct archive* archive_ = nullptr;
  std::vector<uint8_t> pending_;  // handed out before anything more is read
  size_t pending_at_ = 0;
  bool start_taken_ = false;  // the byte-order mark was looked for
  bool at_end_ = false;
  ListError failure_;
  std::string member_name_;
  std::string format_name_;
  bool compressed_only_ = false;  // compressed data of one file, not an archive
};

// The text for an errno: the C library's English wording, first letter in
// lower case ("no such file or directory").
std::string SystemErrorText(int error);

}  // namespace native
