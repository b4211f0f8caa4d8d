// The read-ahead of the first handles: the platform's own buffering, which
// the runtimes count on, so that they may read a list in small pieces without
// a system call each. Whoever moves a file's position, or opens or closes a
// handle, drops what was read ahead for it (DropReadAhead).
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_files.h"
#include "host/host_files_inside.h"

namespace host {
namespace {

constexpr uint32_t kReadAhead = 64 * 1024;

struct ReadCache {
  uint32_t start = 0;
  uint32_t end = 0;
  uint8_t bytes[kReadAhead];
};
ReadCache read_caches[kCachedHandles];

// read(2) that sits out interruptions, and waits for data on a descriptor
// left non-blocking by whoever handed it over (standard input).
ssize_t ReadWaiting(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    struct pollfd wait_for = {fd, POLLIN, 0};
    if (poll(&wait_for, 1, -1) < 0 && errno != EINTR) return -1;
  }
}

}  // namespace

void DropReadAhead(int fd) {
  if (Cached(fd)) read_caches[fd].start = read_caches[fd].end = 0;
}

Fault Read(int fd, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  // A read as large as the read-ahead goes straight to the caller.
  if (Cached(fd) && !(size >= kReadAhead && read_caches[fd].start == read_caches[fd].end)) {
    ReadCache& cache = read_caches[fd];
    if (cache.start == cache.end) {
      const ssize_t n = ReadWaiting(fd, cache.bytes, kReadAhead);
      if (n < 0) return FromErrno(errno, nullptr, false);
      cache.start = 0;
      cache.end = static_cast<uint32_t>(n);
    }
    uint32_t available = cache.end - cache.start;
    uint32_t taken = size < available ? size : available;
    std::memcpy(buffer, cache.bytes + cache.start, taken);
    cache.start += taken;
    *got = taken;
    return Fault::kNone;
  }
  const ssize_t n = ReadWaiting(fd, buffer, size);
  if (n < 0) return FromErrno(errno, nullptr, false);
  *got = static_cast<uint32_t>(n);
  return Fault::kNone;
}

}  // namespace host
