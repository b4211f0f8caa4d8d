// The bytes of a nodelist, in whatever wrapping it reaches the user: a plain
// file, standard input ("-"), a ZIP archive such as the weekly NODELIST.Z33,
// gzip-compressed data, the other archives and compressions lists come in
// (7z, RAR, LHA, tar, cab; bzip2, xz, lzma, lzip, zstd, lz4, compress), all
// read by libarchive, and the ARC and ARJ archives of old, read through
// Debian's archivers (external_archive.h). What the bytes are is told by
// their content, never by the file's name: the first 64 KB are looked at,
// for the ARC and ARJ marks first, then by libarchive's own detection of
// those formats and compressions alone. Bytes that none of them takes, and
// that hold no zero byte, are a plain list, read with nothing in between (a
// large read goes straight into the caller's buffer): text is never an
// archive. A list that opens as lists do (';', no control byte, nothing where
// an LHA or tar header keeps its marks) is known for one without asking
// libarchive, which is then never loaded (PlainlyAList).
//
// The list inside an archive: regular-file members only; the one member when
// there is one; otherwise among the members whose name ends in '.' and a day
// number 001-366 (FSXNET.050, any folder before it), the newest by the
// year's-turn rule of NewestDay (day_number.h), the first in the archive
// when several carry that day. Several members none of which carries a day
// number are refused, and so is an archive without a regular-file member.
//
// A UTF-8 byte-order mark (EF BB BF) at the very start of the list's bytes is
// dropped.
//
// Standard input is read once: what the probe looked at is kept and handed
// out again. Compressed data arriving there is read as it comes; an archive
// is held in memory whole, so that its members can be listed before the list
// is read. ARC and ARJ archives are read from files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "list_input/list_status.h"

struct archive;
struct archive_entry;

namespace list_input {

struct FileSource;  // what libarchive reads a file descriptor through
class Unpacker;     // an ARC or ARJ member through an archiver
enum class ExternalKind : uint8_t;

// Whatever hands out a list's bytes: a file's reader, or a NODEDIFF applied
// to another source.
class ListSource {
 public:
  virtual ~ListSource() = default;
  // Up to `size` bytes of the list into `buffer`; *got is 0 only at the end.
  // A failure is final: every later call answers it again.
  [[nodiscard]] virtual ListStatus Read(void* buffer, size_t size, size_t* got) = 0;
};

class ListReader : public ListSource {
 public:
  ListReader();
  ~ListReader();
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  // Opens `path`, or standard input when it is "-". A FIFO without a writer
  // does not hold the open up. Failures here mean no byte of the list was read.
  // A history database is read as its newest week, or as the week recorded
  // for `week_date` (YYYY-MM-DD) when one is given (history_list.h).
  [[nodiscard]] ListStatus Open(const std::string& path, const std::string& week_date = "");
  [[nodiscard]] ListStatus Read(void* buffer, size_t size, size_t* got) override;
  void Close();

  // Whether the list is a week rebuilt from a history database.
  bool is_history() const { return week_fd_ >= 0; }
  // Whether the bytes come out of an archive or compressed data.
  bool is_archive() const { return archive_ != nullptr || unpacker_ != nullptr; }
  // The file descriptor read from (the archive's own for an archive), -1 when
  // closed.
  int fd() const { return fd_; }
  // The member read from an archive, as named there; for compressed data the
  // name it stores, if any. Empty for a plain file.
  const std::string& member_name() const { return member_name_; }
  // What the wrapping is, for messages: "ZIP", "LHA", "tar", "gzip", "ARC"...
  // Empty for a plain file.
  const std::string& format_name() const { return format_name_; }
  // The list's first bytes (after a byte-order mark), up to `size` of them,
  // into *head without taking them: Read hands them out first. Fewer only
  // where the list ends. A failure is final, as Read's.
  [[nodiscard]] ListStatus Peek(size_t size, std::string_view* head);
  // Reads an archive's member, or compressed data, on to its end, what it
  // holds unused: what unpacked it is judged once it is all read. Nothing
  // for a plain file.
  [[nodiscard]] ListStatus Drain();

 private:
  // What the first bytes tell the list is wrapped in.
  enum class Wrapping : uint8_t {
    kNothing,   // no byte at all: an empty list
    kExternal,  // an ARC or ARJ archive
    kPlain,     // the list itself
    kArchive,   // libarchive's: an archive or compressed data
    kHistory,   // an SQLite database: a history database's newest week
  };

  ListStatus Fail(ListStatus error);
  // The steps of Open, in their order.
  ListStatus OpenName(const std::string& path);
  ListStatus AskWhatItIs();
  ListStatus LookAtHead();
  ListStatus TellWrapping(Wrapping* wrapping, ExternalKind* external);
  ListStatus OpenWrapping(const std::string& path, Wrapping wrapping, ExternalKind external);

  bool LookAhead(size_t size, size_t enough);
  ListStatus ProbeArchive(bool* plain);
  bool ProbeHead(bool* plain);
  ListStatus OpenArchive();
  ListStatus OpenExternal(const std::string& path, ExternalKind kind);
  ListStatus OpenHistory(const std::string& path);
  ListStatus ReadWrapped(void* buffer, size_t size, size_t* got);
  ListStatus ReadOn(void* buffer, size_t size, size_t* got);
  ListStatus TakeStartOfMember();
  ListStatus StartArchivePass(struct archive** made);
  ListStatus ArchiveFailure(struct archive* a);
  ListStatus ChosenMember(struct archive_entry* entry);
  ListStatus TooLarge() const;
  void TakeStart();

  int fd_ = -1;
  bool owns_fd_ = false;
  bool seekable_ = false;
  std::unique_ptr<FileSource> source_;
  std::vector<uint8_t> spooled_;  // a non-seekable input read whole, when it is an archive
  bool streaming_ = false;        // compressed data read from a pipe as it comes
  struct archive* archive_ = nullptr;
  std::unique_ptr<Unpacker> unpacker_;
  std::vector<uint8_t> pending_;  // handed out before anything more is read
  size_t pending_at_ = 0;
  bool start_taken_ = false;  // the byte-order mark was looked for
  bool at_end_ = false;
  ListStatus failure_;
  ListStatus read_ahead_failure_;  // met once the bytes read before it are handed out
  std::string member_name_;
  std::string format_name_;
  bool compressed_only_ = false;  // compressed data of one file, not an archive
  uint64_t unpacked_ = 0;         // bytes read out of an archive or compressed data
  int week_fd_ = -1;              // a history database's week, rebuilt as a list
  std::string week_date_;         // the week to read of a history database; empty: the newest
};

// True only where libarchive's probe would find plain text, so that a plain
// list is read without loading it: text (no zero byte, no control byte that
// text does not use) whose first byte, after a byte-order mark, is the ';' a
// list opens with, which no magic number of the formats read starts with.
// What else could take such bytes is ruled out too: an LHA header (its
// method at offset 2, "-lh5-") and a tar header (a checksum in octal at
// offset 148, which text does not have there).
bool PlainlyAList(const uint8_t* bytes, size_t size);

}  // namespace list_input
