#include "list_input/list_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "list_input/archive_library.h"
#include "list_input/day_number.h"
#include "list_input/external_archive.h"
#include "list_input/history_list.h"
#include "vocabulary/line_ends.h"

namespace list_input {

struct FileSource {
  int fd = -1;
  uint64_t start = 0;  // where the input's bytes begin in the file
  uint64_t size = 0;   // the file's size when opened
  int error = 0;       // errno of a failed read or seek
  std::vector<uint8_t> buffer;
  // Bytes already taken from a pipe, handed out before reading on.
  std::vector<uint8_t> replay;
  size_t replay_at = 0;
};

namespace {

// Set once an input needed it; every call below is made after that.
const ArchiveLibrary* archives = nullptr;

// What is probed, and so also what a plain file's first read takes.
constexpr size_t kHeadSize = 64 * 1024;
constexpr size_t kEnoughToTell = 4096;
constexpr size_t kArchiveReadSize = 64 * 1024;
// An archive arriving through a pipe is held in memory up to this size: a
// weekly archive of the whole FidoNet list is about 1 MB.
constexpr size_t kMostSpooled = 64 << 20;
const uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// One read through the host layer; -1 with errno set on a failure.
ssize_t ReadSome(int fd, void* buffer, size_t size) {
  uint32_t got = 0;
  const host::Fault fault =
      host::Read(fd, buffer, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)), &got);
  if (fault == host::Fault::kNone) return static_cast<ssize_t>(got);
  errno = ErrorNumberOf(fault);
  return -1;
}

// Reads until `size` bytes or the end, or once `enough` bytes are there;
// false on a failure (errno set).
bool ReadFully(int fd, std::vector<uint8_t>* into, size_t size, size_t enough = SIZE_MAX) {
  const size_t start = into->size();
  size_t have = start;
  into->resize(have + size);
  while (have < into->size() && have - start < enough) {
    ssize_t got = ReadSome(fd, into->data() + have, into->size() - have);
    if (got < 0) {
      int error = errno;
      into->resize(have);
      errno = error;
      return false;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  into->resize(have);
  return true;
}

ssize_t SourceRead(struct archive* a, void* data, const void** bytes) {
  auto* source = static_cast<FileSource*>(data);
  if (source->replay_at < source->replay.size()) {
    *bytes = source->replay.data() + source->replay_at;
    ssize_t replayed = static_cast<ssize_t>(source->replay.size() - source->replay_at);
    source->replay_at = source->replay.size();
    return replayed;
  }
  ssize_t got = ReadSome(source->fd, source->buffer.data(), source->buffer.size());
  if (got < 0) {
    source->error = errno;
    archives->archive_set_error(a, errno, "%s", SystemErrorText(errno).c_str());
    return -1;
  }
  *bytes = source->buffer.data();
  return got;
}

// Moves the file's position; false with the source's error set.
bool SourceMove(struct archive* a, FileSource* source, int64_t offset, int whence, uint64_t* at) {
  const host::Fault fault = host::Seek(source->fd, offset, whence, at);
  if (fault == host::Fault::kNone) return true;
  source->error = ErrorNumberOf(fault);
  archives->archive_set_error(a, source->error, "%s", SystemErrorText(source->error).c_str());
  return false;
}

la_int64_t SourceSeek(struct archive* a, void* data, la_int64_t offset, int whence) {
  auto* source = static_cast<FileSource*>(data);
  uint64_t at = 0;
  if (!SourceMove(a, source,
                  whence == SEEK_SET ? static_cast<int64_t>(source->start) + offset : offset,
                  whence, &at))
    return ARCHIVE_FATAL;
  return static_cast<la_int64_t>(at - source->start);
}

// Never past the end: libarchive then reads on and finds a cut-short
// archive for what it is, with its own message.
la_int64_t SourceSkip(struct archive* a, void* data, la_int64_t request) {
  auto* source = static_cast<FileSource*>(data);
  uint64_t from = 0;
  if (!SourceMove(a, source, 0, SEEK_CUR, &from)) return ARCHIVE_FATAL;
  const int64_t skip = std::min<int64_t>(
      request, from < source->size ? static_cast<int64_t>(source->size - from) : 0);
  if (skip > 0 && !SourceMove(a, source, skip, SEEK_CUR, &from)) return ARCHIVE_FATAL;
  return skip;
}

// The compressions and archive formats lists come in, and no others: a
// format that takes text for its own (mtree) would take a plain list for an
// archive. The raw format takes anything, after every other: compressed data
// of a single file (a .gz of the list) has no archive format, and bytes that
// are raw data without a compression are no archive at all.
struct archive* NewArchiveReader() {
  struct archive* a = archives->archive_read_new();
  archives->archive_read_support_filter_gzip(a);
  archives->archive_read_support_filter_bzip2(a);
  archives->archive_read_support_filter_compress(a);
  archives->archive_read_support_filter_xz(a);
  archives->archive_read_support_filter_lzma(a);
  archives->archive_read_support_filter_lzip(a);
  archives->archive_read_support_filter_zstd(a);
  archives->archive_read_support_filter_lz4(a);
  archives->archive_read_support_format_zip(a);
  archives->archive_read_support_format_7zip(a);
  archives->archive_read_support_format_rar(a);
  archives->archive_read_support_format_rar5(a);
  archives->archive_read_support_format_lha(a);
  archives->archive_read_support_format_tar(a);
  archives->archive_read_support_format_cab(a);
  archives->archive_read_support_format_raw(a);
  return a;
}

bool IsCompressedOnly(struct archive* a) {
  int format = archives->archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  return format == ARCHIVE_FORMAT_RAW || format == ARCHIVE_FORMAT_EMPTY;
}

// A short name of the wrapping for messages.
std::string WrappingName(struct archive* a) {
  switch (archives->archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_CPIO: return "cpio";
    case ARCHIVE_FORMAT_SHAR: return "shar";
    case ARCHIVE_FORMAT_TAR: return "tar";
    case ARCHIVE_FORMAT_ISO9660: return "ISO 9660";
    case ARCHIVE_FORMAT_ZIP: return "ZIP";
    case ARCHIVE_FORMAT_AR: return "ar";
    case ARCHIVE_FORMAT_MTREE: return "mtree";
    case ARCHIVE_FORMAT_XAR: return "xar";
    case ARCHIVE_FORMAT_LHA: return "LHA";
    case ARCHIVE_FORMAT_CAB: return "CAB";
    case ARCHIVE_FORMAT_RAR: return "RAR";
    case ARCHIVE_FORMAT_RAR_V5: return "RAR";
    case ARCHIVE_FORMAT_7ZIP: return "7z";
    case ARCHIVE_FORMAT_WARC: return "WARC";
    default: break;
  }
  if (archives->archive_filter_count(a) > 1) {
    const char* filter = archives->archive_filter_name(a, 0);
    if (filter != nullptr) return filter;
  }
  return "";
}

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

struct Member {
  size_t index;  // among all entries, in archive order
  std::string name;
};

// Which of the regular-file members is the list; members.size() when none is.
template <typename Members>
size_t ChooseMember(const Members& members) {
  if (members.size() == 1) return 0;
  std::vector<int> days;
  for (const auto& member : members)
    if (int day = DayNumberOfName(BaseName(member.name))) days.push_back(day);
  if (days.empty()) return members.size();
  int newest = NewestDay(days);
  for (size_t i = 0; i < members.size(); ++i)
    if (DayNumberOfName(BaseName(members[i].name)) == newest) return i;
  return members.size();
}

const char kSeveralNoList[] = "archive holds several files and none is a nodelist";

}  // namespace

bool PlainlyAList(const uint8_t* bytes, size_t size) {
  const std::basic_string_view<uint8_t> head(bytes, size);
  size_t start = head.size() >= 3 && std::memcmp(head.data(), kByteOrderMark, 3) == 0 ? 3 : 0;
  if (head.size() <= start || head[start] != ';') return false;
  if (head.size() > 2 && head[2] == '-') return false;
  for (uint8_t byte : head)
    if (byte < 0x20 && byte != '\t' && !IsLineEnd(byte) && byte != '\f' && byte != kEndMark)
      return false;
  if (head.size() >= 512) {
    size_t at = 148;
    while (at < 156 && (head[at] == ' ' || head[at] == '\t')) ++at;
    if (at < 156 && head[at] >= '0' && head[at] <= '7') return false;
  }
  return true;
}

ListReader::ListReader() : source_(new FileSource) {}

ListReader::~ListReader() { Close(); }

void ListReader::Close() {
  if (archive_ != nullptr) archives->archive_read_free(archive_);
  archive_ = nullptr;
  unpacker_.reset();
  if (week_fd_ >= 0) host::Close(week_fd_);
  week_fd_ = -1;
  week_date_.clear();
  if (owns_fd_ && fd_ >= 0) host::Close(fd_);
  fd_ = -1;
  owns_fd_ = false;
  seekable_ = false;
  *source_ = FileSource();
  spooled_.clear();
  spooled_.shrink_to_fit();
  streaming_ = false;
  pending_.clear();
  pending_at_ = 0;
  start_taken_ = false;
  at_end_ = false;
  failure_ = ListStatus();
  read_ahead_failure_ = ListStatus();
  member_name_.clear();
  format_name_.clear();
  compressed_only_ = false;
  unpacked_ = 0;
}

ListStatus ListReader::Fail(ListStatus error) {
  failure_ = error;
  return error;
}

ListStatus ListReader::Open(const std::string& path, const std::string& week_date) {
  Close();
  week_date_ = week_date;
  Wrapping wrapping = Wrapping::kNothing;
  ExternalKind external = ExternalKind::kNone;
  ListStatus opened = OpenName(path);
  if (opened.ok()) opened = AskWhatItIs();
  if (opened.ok()) opened = LookAtHead();
  if (opened.ok()) opened = TellWrapping(&wrapping, &external);
  if (opened.ok()) opened = OpenWrapping(path, wrapping, external);
  if (!opened.ok()) return Fail(opened);
  return opened;
}

// The file of that name, or standard input for "-".
ListStatus ListReader::OpenName(const std::string& path) {
  if (path == "-") {
    fd_ = 0;
    return ListStatus();
  }
  // A FIFO without a writer opens at once.
  const host::Fault refused = host::OpenExisting(path.c_str(), false, &fd_);
  if (refused != host::Fault::kNone) {
    fd_ = -1;
    host::FileStatus status;
    const int error = host::StatusOf(path.c_str(), &status) == host::Fault::kNone &&
                              status.type == host::FileType::kFolder
                          ? EISDIR
                          : ErrorNumberOf(refused);
    return {ListFault::kCannotOpen, error, SystemErrorText(error)};
  }
  owns_fd_ = true;
  return ListStatus();
}

// What was opened: a folder is no list; only a regular file can be gone
// through again (an archive's members are listed before one is read), from
// where its bytes start.
ListStatus ListReader::AskWhatItIs() {
  host::FileStatus status;
  const host::Fault unknown = host::StatusOfOpen(fd_, &status);
  if (unknown != host::Fault::kNone) return FailureOf(ListFault::kCannotOpen, unknown);
  if (status.type == host::FileType::kFolder)
    return {ListFault::kCannotOpen, EISDIR, SystemErrorText(EISDIR)};
  source_->fd = fd_;
  source_->size = status.size;
  seekable_ = status.type == host::FileType::kRegular &&
              host::Seek(fd_, 0, SEEK_CUR, &source_->start) == host::Fault::kNone;
  return ListStatus();
}

// The first bytes, by which the wrapping is told. From a pipe, what has come
// when the first few kilobytes are there is enough to tell a wrapping by: a
// writer that pauses does not hold the opening up.
ListStatus ListReader::LookAtHead() {
  if (!LookAhead(kHeadSize, seekable_ ? kHeadSize : kEnoughToTell))
    return {ListFault::kReadFailed, errno, SystemErrorText(errno)};
  return ListStatus();
}

// What the first bytes are wrapped in: the ARC and ARJ marks first, then a
// list that opens as lists do, and only then libarchive's formats, so that
// libarchive is loaded only for what may be its own.
ListStatus ListReader::TellWrapping(Wrapping* wrapping, ExternalKind* external) {
  if (pending_.empty()) {
    *wrapping = Wrapping::kNothing;
    return ListStatus();
  }
  // Zeros are no list, and no archive either (a tar reader would take them
  // for an empty one): refused at once, not read to their end.
  if (std::find_if(pending_.begin(), pending_.end(), [](uint8_t b) { return b != 0; }) ==
      pending_.end())
    return {ListFault::kNotAList, 0, "holds only zero bytes: not a nodelist"};
  if (IsSqliteHeader(pending_.data(), pending_.size())) {
    *wrapping = Wrapping::kHistory;
    return ListStatus();
  }
  *external = ExternalKindOf(pending_.data(), pending_.size());
  if (*external != ExternalKind::kNone) {
    *wrapping = Wrapping::kExternal;
    return ListStatus();
  }
  if (PlainlyAList(pending_.data(), pending_.size())) {
    *wrapping = Wrapping::kPlain;
    return ListStatus();
  }
  bool plain = false;
  ListStatus probed = ProbeArchive(&plain);
  if (!probed.ok()) return probed;
  *wrapping = plain ? Wrapping::kPlain : Wrapping::kArchive;
  return ListStatus();
}

// An archive when one of the formats takes it (or starts to, and finds it
// damaged); compressed data of one file when only a compression is found.
// Anything else is text, a plain list, unless it holds a zero byte: that is
// a damaged wrapping.
ListStatus ListReader::ProbeArchive(bool* plain) {
  std::string unloaded;
  if (archives == nullptr && (archives = LoadArchiveLibrary(&unloaded)) == nullptr)
    return {ListFault::kCannotOpen, 0, unloaded};
  for (bool more_read = false;;) {
    const bool opened = ProbeHead(plain);
    // The first kilobytes from a pipe may be too few to unpack anything from:
    // the probe looks again at all it may.
    if (opened || more_read || pending_.size() >= kHeadSize) return ListStatus();
    const size_t had = pending_.size();
    if (!LookAhead(kHeadSize - had, SIZE_MAX))
      return {ListFault::kReadFailed, errno, SystemErrorText(errno)};
    if (pending_.size() == had) return ListStatus();
    more_read = true;
  }
}

// One look of libarchive's at what is pending; false when it cannot start on
// the bytes at all.
bool ListReader::ProbeHead(bool* plain) {
  struct archive* probe = NewArchiveReader();
  const bool opened =
      archives->archive_read_open_memory(probe, pending_.data(), pending_.size()) == ARCHIVE_OK;
  if (opened) {
    struct archive_entry* entry;
    const int header = archives->archive_read_next_header(probe, &entry);
    const int format = archives->archive_format(probe) & ARCHIVE_FORMAT_BASE_MASK;
    const bool compressed = archives->archive_filter_count(probe) > 1;
    const bool text = std::memchr(pending_.data(), 0, pending_.size()) == nullptr;
    const bool archive =
        format != ARCHIVE_FORMAT_RAW && (header == ARCHIVE_OK || header == ARCHIVE_WARN);
    // Text that a format started on and could not read is text all the same.
    *plain = !compressed && (format == ARCHIVE_FORMAT_RAW || (text && !archive));
    compressed_only_ = compressed && format == ARCHIVE_FORMAT_RAW;
    format_name_ = WrappingName(probe);
  }
  archives->archive_read_free(probe);
  return opened;
}

// The reading that the wrapping asks for. An empty input is an empty list.
ListStatus ListReader::OpenWrapping(const std::string& path, Wrapping wrapping,
                                    ExternalKind external) {
  switch (wrapping) {
    case Wrapping::kNothing: return ListStatus();
    case Wrapping::kExternal: return OpenExternal(path, external);
    case Wrapping::kPlain:
      // A format that started on the text named itself: the list has no wrapping.
      format_name_.clear();
      TakeStart();
      return ListStatus();
    case Wrapping::kArchive: return OpenArchive();
    case Wrapping::kHistory: return OpenHistory(path);
  }
  return ListStatus();
}

// Reads the first bytes into what is pending. A read that fails after some
// bytes came is met where the reading of the list reaches it, as if nothing
// had been read ahead; false, with errno set, when nothing came.
bool ListReader::LookAhead(size_t size, size_t enough) {
  if (ReadFully(fd_, &pending_, size, enough)) return true;
  if (pending_.empty()) return false;
  read_ahead_failure_ = ListStatus(ListFault::kReadFailed, errno, SystemErrorText(errno));
  return true;
}

// Drops a byte-order mark from the start of what is pending.
void ListReader::TakeStart() {
  start_taken_ = true;
  if (pending_.size() >= 3 && std::memcmp(pending_.data(), kByteOrderMark, 3) == 0) pending_at_ = 3;
}

ListStatus ListReader::ArchiveFailure(struct archive* a) {
  if (source_->error != 0)
    return {ListFault::kReadFailed, source_->error, SystemErrorText(source_->error)};
  std::string name = WrappingName(a);
  // Before the format is known, the probe's findings stand.
  bool data_only = compressed_only_;
  if (archives->archive_format(a) != 0) data_only = IsCompressedOnly(a);
  if (name.empty()) name = format_name_;
  const char* message = archives->archive_error_string(a);
  // When libarchive fails that early, only its own message names the format.
  std::string what =
      name.empty() ? "damaged archive" : "damaged " + name + (data_only ? " data" : " archive");
  std::string said = LowerFirst(message != nullptr ? message : "unknown error");
  // A packing method libarchive cannot unpack (Deflate64) is no damage.
  static const char kUnsupported[] = "unsupported ";
  if (said.compare(0, sizeof kUnsupported - 1, kUnsupported) == 0 && !name.empty())
    what = "a " + name + " archive packed by a method that cannot be read";
  // libarchive's errno is no system failure here: its own words tell more.
  return {ListFault::kDamagedArchive, 0, what + ": " + said};
}

// A fresh reader at the start of the input (a stream starts once only).
ListStatus ListReader::StartArchivePass(struct archive** made) {
  struct archive* a = NewArchiveReader();
  *made = a;
  int result;
  uint64_t at = 0;
  if (seekable_ || streaming_) {
    const host::Fault fault =
        seekable_ ? host::Seek(fd_, static_cast<int64_t>(source_->start), SEEK_SET, &at)
                  : host::Fault::kNone;
    if (fault != host::Fault::kNone) return FailureOf(ListFault::kReadFailed, fault);
    source_->buffer.resize(kArchiveReadSize);
    archives->archive_read_set_callback_data(a, source_.get());
    archives->archive_read_set_read_callback(a, SourceRead);
    if (seekable_) {
      archives->archive_read_set_seek_callback(a, SourceSeek);
      archives->archive_read_set_skip_callback(a, SourceSkip);
    }
    result = archives->archive_read_open1(a);
  } else {
    result = archives->archive_read_open_memory(a, spooled_.data(), spooled_.size());
  }
  if (result != ARCHIVE_OK) return ArchiveFailure(a);
  return ListStatus();
}

ListStatus ListReader::OpenExternal(const std::string& path, ExternalKind kind) {
  if (!read_ahead_failure_.ok()) return read_ahead_failure_;
  format_name_ = ExternalKindName(kind);
  pending_.clear();
  if (!seekable_)
    return {ListFault::kCannotOpen, 0,
            std::string("an ") + format_name_ + " archive is read from a file, not a pipe"};
  std::vector<ExternalMember> members;
  std::string reason;
  if (!ListExternalMembers(kind, fd_, &members, &reason))
    return {ListFault::kDamagedArchive, 0, "damaged " + format_name_ + " archive: " + reason};
  if (members.empty()) return {ListFault::kNoListMember, 0, "archive holds no file"};
  const size_t chosen = ChooseMember(members);
  if (chosen == members.size()) return {ListFault::kNoListMember, 0, kSeveralNoList};
  member_name_ = members[chosen].name;
  unpacker_ = std::make_unique<Unpacker>();
  return unpacker_->Start(kind, path, members[chosen], members.size() == 1);
}

// SQLite reads a database by its name, and its other files beside it: the
// file is judged by its header first, so that any other SQLite database is
// refused without SQLite opening it.
ListStatus ListReader::OpenHistory(const std::string& path) {
  if (!read_ahead_failure_.ok()) return read_ahead_failure_;
  if (!seekable_ || path == "-")
    return {ListFault::kNotAList, 0,
            "an SQLite database is read from its file, not from standard input or a pipe: give "
            "the file's name instead"};
  if (!HasHistoryId(pending_.data(), pending_.size()))
    return {ListFault::kNotAList, 0, "an SQLite database, not a history database"};
  pending_.clear();
  start_taken_ = true;
  format_name_ = "history database";
  return WriteRecordedWeek(path, week_date_, &week_fd_);
}

ListStatus ListReader::OpenArchive() {
  // An archive is read whole or not at all.
  if (!read_ahead_failure_.ok()) return read_ahead_failure_;
  if (!seekable_ && compressed_only_) {
    // One file compressed: read as it comes, after the bytes looked at.
    streaming_ = true;
    source_->replay.swap(pending_);
  } else if (!seekable_) {
    // An archive's members are listed before one is read: all of it is kept.
    spooled_.swap(pending_);
    for (;;) {
      size_t had = spooled_.size();
      if (had > kMostSpooled)
        return {ListFault::kCannotOpen, 0,
                "an archive of more than " + std::to_string(kMostSpooled >> 20) +
                    " MB through a pipe: give its file's name instead"};
      if (!ReadFully(fd_, &spooled_, kArchiveReadSize))
        return {ListFault::kReadFailed, errno, SystemErrorText(errno)};
      if (spooled_.size() == had) break;
    }
  }
  pending_.clear();

  // First pass: the members.
  struct archive* a = nullptr;
  ListStatus started = StartArchivePass(&a);
  archive_ = a;
  if (!started.ok()) return started;
  std::vector<Member> members;
  struct archive_entry* entry;
  int result;
  for (size_t index = 0; (result = archives->archive_read_next_header(a, &entry)) != ARCHIVE_EOF;
       ++index) {
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return ArchiveFailure(a);
    format_name_ = WrappingName(a);
    compressed_only_ = IsCompressedOnly(a);
    if (archives->archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* name = archives->archive_entry_pathname(entry);
    if (name == nullptr) name = archives->archive_entry_pathname_utf8(entry);
    members.push_back({index, name != nullptr ? name : ""});
    // Compressed data holds one file: read it on from here.
    if (compressed_only_) {
      member_name_ = members.back().name;
      // libarchive's stand-in when the data stores no name.
      if (member_name_ == "data") member_name_.clear();
      return ChosenMember(entry);
    }
  }
  if (members.empty() && IsCompressedOnly(a)) {
    // Compressed data of an empty file: an empty list.
    compressed_only_ = true;
    at_end_ = true;
    return ListStatus();
  }
  if (members.empty()) return {ListFault::kNoListMember, 0, "archive holds no file"};
  // Taken for compressed data by the probe, it turned out an archive; a
  // stream cannot be gone through twice.
  if (streaming_)
    return {ListFault::kDamagedArchive, 0,
            "damaged " + format_name_ + " data: not one compressed file"};
  size_t chosen = ChooseMember(members);
  if (chosen == members.size()) return {ListFault::kNoListMember, 0, kSeveralNoList};
  member_name_ = members[chosen].name;

  // Second pass: on to the chosen member.
  archives->archive_read_free(a);
  archive_ = nullptr;
  started = StartArchivePass(&a);
  archive_ = a;
  if (!started.ok()) return started;
  for (size_t index = 0;; ++index) {
    result = archives->archive_read_next_header(a, &entry);
    if (result == ARCHIVE_EOF)
      return {ListFault::kDamagedArchive, 0,
              "damaged " + format_name_ + " archive: the member went missing"};
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return ArchiveFailure(a);
    if (index == members[chosen].index) return ChosenMember(entry);
  }
}

// What the archive says of the member to be read, before a byte of it is.
ListStatus ListReader::ChosenMember(struct archive_entry* entry) {
  if (archives->archive_entry_is_encrypted(entry))
    return {ListFault::kCannotOpen, 0,
            "an encrypted " + format_name_ + " archive: it cannot be read without its password"};
  if (archives->archive_entry_size_is_set(entry) &&
      static_cast<uint64_t>(archives->archive_entry_size(entry)) > kLargestMember)
    return TooLarge();
  return ListStatus();
}

ListStatus ListReader::TooLarge() const {
  return {ListFault::kDamagedArchive, 0,
          (compressed_only_ ? format_name_ + " data that unpacks"
                            : "a " + format_name_ + " archive whose member unpacks") +
              " to more than " + std::to_string(kLargestMember >> 20) +
              " MB: more than any nodelist holds"};
}

// The next bytes out of the archive or compressed data.
ListStatus ListReader::ReadWrapped(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (unpacker_ != nullptr) return unpacker_->Read(buffer, size, got);
  la_ssize_t read = archives->archive_read_data(archive_, buffer, size);
  if (read < 0) return ArchiveFailure(archive_);
  *got = static_cast<size_t>(read);
  unpacked_ += *got;
  if (unpacked_ > kLargestMember) return TooLarge();
  return ListStatus();
}

// The member's first bytes, to look for a byte-order mark.
ListStatus ListReader::TakeStartOfMember() {
  pending_.resize(3);
  size_t have = 0;
  while (have < 3) {
    size_t read = 0;
    ListStatus error = ReadWrapped(pending_.data() + have, 3 - have, &read);
    if (!error.ok()) return Fail(error);
    if (read == 0) break;
    have += read;
  }
  pending_.resize(have);
  TakeStart();
  return ListStatus();
}

// The next bytes after what is pending.
ListStatus ListReader::ReadOn(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!read_ahead_failure_.ok()) return Fail(read_ahead_failure_);
  if (at_end_ || fd_ < 0) return ListStatus();
  if (is_archive()) {
    ListStatus error = ReadWrapped(buffer, size, got);
    if (!error.ok()) return Fail(error);
  } else {
    ssize_t read = ReadSome(week_fd_ >= 0 ? week_fd_ : fd_, buffer, size);
    if (read < 0) return Fail({ListFault::kReadFailed, errno, SystemErrorText(errno)});
    *got = static_cast<size_t>(read);
  }
  if (*got == 0) at_end_ = true;
  return ListStatus();
}

ListStatus ListReader::Peek(size_t size, std::string_view* head) {
  *head = std::string_view();
  if (!failure_.ok()) return failure_;
  if (!start_taken_ && is_archive() && !at_end_) {
    ListStatus error = TakeStartOfMember();
    if (!error.ok()) return error;
  }
  while (pending_.size() - pending_at_ < size && !at_end_ && read_ahead_failure_.ok()) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(pending_at_));
    pending_at_ = 0;
    const size_t have = pending_.size();
    pending_.resize(size);
    size_t got = 0;
    ListStatus error = ReadOn(pending_.data() + have, size - have, &got);
    pending_.resize(have + got);
    if (!error.ok()) return error;
  }
  *head = std::string_view(reinterpret_cast<const char*>(pending_.data()) + pending_at_,
                           std::min(size, pending_.size() - pending_at_));
  return ListStatus();
}

ListStatus ListReader::Drain() {
  if (!is_archive()) return failure_;
  uint8_t piece[16 * 1024];
  for (;;) {
    size_t got = 0;
    ListStatus error = Read(piece, sizeof piece, &got);
    if (!error.ok() || got == 0) return error;
  }
}

ListStatus ListReader::Read(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (!failure_.ok()) return failure_;
  if (size == 0) return ListStatus();
  if (!start_taken_ && is_archive() && !at_end_) {
    ListStatus error = TakeStartOfMember();
    if (!error.ok()) return error;
  }
  if (pending_at_ < pending_.size()) {
    size_t take = std::min(size, pending_.size() - pending_at_);
    std::memcpy(buffer, pending_.data() + pending_at_, take);
    pending_at_ += take;
    *got = take;
    return ListStatus();
  }
  return ReadOn(buffer, size, got);
}

}  // namespace list_input
