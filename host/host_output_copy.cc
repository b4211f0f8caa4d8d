// Standard output whole or not at all: the native edition writes the
// information file meant for it into an unnamed temporary file, which Commit
// copies out from its start. A run that fails closes it or ends, and standard
// output has got nothing (a regular file whose copy failed part-way is cut
// back to its length, and gets back the bytes the copy wrote over, kept in
// another such file as it went); no name is left behind in the temporary
// folder. The list input holds what it keeps on the side in such files too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "host/host_files.h"
#include "host/host_files_inside.h"

namespace host {
namespace {

// The file that standard output gets at its commit (-1 when none is open),
// and whether it got it.
int standard_output_copy = -1;
bool standard_output_copied = false;

// The bytes of standard output's file that the copy writes over, each piece
// kept in an unnamed temporary file before it is written over, so that a
// copy that fails part-way puts them back: at most as many as it writes.
// Standard output opened for writing only cannot be read: its bytes are not
// kept, and a failed copy only gives the file its length back.
class KeptBytes {
 public:
  // `readable`: standard output was opened for reading too.
  explicit KeptBytes(bool readable) : readable_(readable) {}
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;
  ~KeptBytes() {
    if (fd_ >= 0) Close(fd_);
  }

  // Keeps `size` bytes of standard output's file from `from`, where the
  // bytes kept so far end.
  Fault Keep(off_t from, off_t size) {
    if (!readable_) return Fault::kNone;
    if (fd_ < 0) {
      const Fault fault = CreateUnnamedTemporary(&fd_);
      if (fault != Fault::kNone) return fault;
      from_ = from;
    }
    while (size > 0) {
      const ssize_t got =
          pread(STDOUT_FILENO, old, static_cast<size_t>(std::min<off_t>(size, sizeof old)), from);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return FromErrno(errno, nullptr, false);
      if (got == 0) return Fault::kNone;  // shortened meanwhile: nothing more to keep
      uint32_t written = 0;
      const Fault fault = WriteThrough(fd_, old, static_cast<uint32_t>(got), &written);
      if (fault != Fault::kNone) return fault;
      size_ += got;
      from += got;
      size -= got;
    }
    return Fault::kNone;
  }

  // Writes the bytes kept back where they were.
  void PutBack() {
    for (off_t at = 0; at < size_;) {
      const ssize_t got =
          pread(fd_, old, static_cast<size_t>(std::min<off_t>(size_ - at, sizeof old)), at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      for (ssize_t done = 0; done < got;) {
        const ssize_t n =
            pwrite(STDOUT_FILENO, old + done, static_cast<size_t>(got - done), from_ + at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += n;
      }
      at += got;
    }
  }

 private:
  // The room the bytes pass through, one way or the other.
  static inline uint8_t old[64 * 1024];
  int fd_ = -1;
  off_t from_ = 0;  // where in standard output's file the bytes kept were
  off_t size_ = 0;
  const bool readable_;
};

}  // namespace

bool IsStandardOutputCopy(int fd) { return fd >= 0 && fd == standard_output_copy; }

Fault CopyToStandardOutput(int fd) {
  if (standard_output_copied) return Fault::kNone;
  Fault fault = FinishWrites(fd);
  if (fault != Fault::kNone) return fault;
  // A regular file that standard output was sent to gets its old length, and
  // its position, back when the copy fails part-way (a full disk): a run
  // that fails leaves nothing of its own there.
  struct stat before;
  const bool regular = fstat(STDOUT_FILENO, &before) == 0 && S_ISREG(before.st_mode);
  const off_t position = regular ? lseek(STDOUT_FILENO, 0, SEEK_CUR) : -1;
  // Opened inside the file ("1<>FILE"), not at its end nor appending, the
  // copy writes over the file's own bytes: those are kept first.
  const int flags = regular ? fcntl(STDOUT_FILENO, F_GETFL) : -1;
  const bool over_old_bytes =
      position >= 0 && position < before.st_size && flags >= 0 && (flags & O_APPEND) == 0;
  KeptBytes kept(flags >= 0 && (flags & O_ACCMODE) == O_RDWR);
  static uint8_t piece[64 * 1024];
  for (off_t at = 0;;) {
    ssize_t got = pread(fd, piece, sizeof piece, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fault = FromErrno(errno, nullptr, false);
    if (got <= 0) break;
    if (over_old_bytes && position + at < before.st_size) {
      const off_t over = std::min<off_t>(got, before.st_size - (position + at));
      fault = kept.Keep(position + at, over);
      if (fault != Fault::kNone) break;
    }
    uint32_t written = 0;
    fault = WriteThrough(STDOUT_FILENO, piece, static_cast<uint32_t>(got), &written);
    if (fault != Fault::kNone) break;
    at += got;
  }
  if (fault != Fault::kNone) {
    if (regular) {
      kept.PutBack();
      (void)!ftruncate(STDOUT_FILENO, before.st_size);
      if (position >= 0) lseek(STDOUT_FILENO, position, SEEK_SET);
    }
    return fault;
  }
  standard_output_copied = true;
  return Fault::kNone;
}

void ForgetStandardOutputCopy(int fd) {
  if (fd == standard_output_copy) standard_output_copy = -1;
}

const char* TemporaryFolder() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && root[0] == '/' ? root : "/tmp";
}

Fault CreateUnnamedTemporary(int* fd) {
  const char* folder = TemporaryFolder();
  int opened = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (opened < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, gone at once.
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/grenlix-XXXXXX", folder) >=
        static_cast<int>(sizeof path))
      return Fault::kBadName;
    opened = mkostemp(path, O_CLOEXEC);
    if (opened >= 0) unlink(path);
  }
  if (opened < 0) return FromErrno(errno, folder, true);
  return OpenCreated(opened, false, fd);
}

Fault CreateStandardOutputCopy(int* fd) {
  const Fault fault = CreateUnnamedTemporary(fd);
  if (fault != Fault::kNone) return fault;
  standard_output_copy = *fd;
  standard_output_copied = false;
  return Fault::kNone;
}

}  // namespace host
