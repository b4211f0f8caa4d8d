// Standard output whole or not at all: the native edition writes the
// information file meant for it into an unnamed temporary file, which Commit
// copies out from its start. A run that fails closes it or ends, and standard
// output has got nothing (a regular file whose copy failed part-way is cut
// back to its length); no name is left behind in the temporary folder. The
// list input holds what it keeps on the side in such files too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  static uint8_t piece[64 * 1024];
  for (off_t at = 0;;) {
    ssize_t got = pread(fd, piece, sizeof piece, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fault = FromErrno(errno, nullptr, false);
    if (got <= 0) break;
    uint32_t written = 0;
    fault = WriteThrough(STDOUT_FILENO, piece, static_cast<uint32_t>(got), &written);
    if (fault != Fault::kNone) break;
    at += got;
  }
  if (fault != Fault::kNone) {
    if (regular) {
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
