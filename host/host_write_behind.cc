// Write-behind for the disk files the program creates, the platform's own
// buffering as the read-ahead is. Room on the disk is reserved before a piece
// is taken in, so that a full disk is still told by the write that meets it,
// with the count that reached the file: where the room cannot be had, what
// waits is written out and the file is written straight from then on.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_files.h"
#include "host/host_files_inside.h"

namespace host {
namespace {

constexpr uint32_t kWriteBehind = 64 * 1024;

struct WriteCache {
  bool on = false;
  uint32_t used = 0;
  off_t offset = 0;    // where the waiting bytes go in the file
  off_t reserved = 0;  // the file's room on the disk is reserved up to here
  off_t asked = 0;     // and was asked for up to here (a refusal may leave some)
  uint8_t bytes[kWriteBehind];
};
WriteCache write_caches[kCachedHandles];

WriteCache* WriteCacheOf(int fd) { return Cached(fd) ? &write_caches[fd] : nullptr; }

// The waiting bytes are taken out before they are written, so that an ending
// that interrupts the writing never writes them twice.
Fault WriteOutWaiting(int fd, WriteCache& cache) {
  const uint32_t count = cache.used;
  cache.used = 0;
  cache.offset += count;
  uint32_t written = 0;
  return WriteThrough(fd, cache.bytes, count, &written);
}

// Room for the file up to `end`, reserved a block of the write-behind's size
// at a time but never past the process's file-size limit.
bool ReserveRoom(int fd, WriteCache& cache, off_t end) {
  if (end <= cache.reserved) return true;
  off_t wanted = (end + kWriteBehind - 1) / kWriteBehind * kWriteBehind;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    if (static_cast<rlim_t>(end) > limit.rlim_cur) return false;
    if (static_cast<rlim_t>(wanted) > limit.rlim_cur) wanted = static_cast<off_t>(limit.rlim_cur);
  }
  cache.asked = wanted;
  if (system_calls.reserve(fd, FALLOC_FL_KEEP_SIZE, cache.reserved, wanted - cache.reserved) != 0)
    return false;
  cache.reserved = wanted;
  return true;
}

}  // namespace

void StartWriteCache(int fd, bool disk_file) {
  WriteCache* cache = WriteCacheOf(fd);
  if (cache == nullptr) return;
  cache->on = disk_file;
  cache->used = 0;
  cache->offset = 0;
  cache->reserved = 0;
  cache->asked = 0;
}

Fault WriteThrough(int fd, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  *written = 0;
  while (*written < size) {
    ssize_t n = write(fd, bytes + *written, size - *written);
    const int error = errno;  // before KindOf's own calls change it
    if (n < 0 && error == EINTR) continue;
    // A device that takes nothing more is not a full disk.
    if (n < 0 && error == ENOSPC && KindOf(fd) != FileKind::kDisk) return Fault::kDeviceFull;
    if (n < 0) return FromErrno(error, nullptr, true);
    if (n == 0) return Fault::kDiskFull;
    *written += static_cast<uint32_t>(n);
  }
  return Fault::kNone;
}

Fault FinishWrites(int fd) {
  WriteCache* cache = WriteCacheOf(fd);
  if (cache == nullptr) return Fault::kNone;
  Fault fault = Fault::kNone;
  if (cache->used > 0) fault = WriteOutWaiting(fd, *cache);
  if (cache->asked > 0) {
    // Cutting the file at its own length is what gives back room reserved past
    // its end (a hole cannot be punched there on every file system).
    struct stat info;
    if (fstat(fd, &info) == 0 && info.st_size < cache->asked) (void)!ftruncate(fd, info.st_size);
    cache->asked = cache->reserved = 0;
  }
  return fault;
}

Fault Write(int fd, const void* bytes, uint32_t size, uint32_t* written) {
  *written = 0;
  WriteCache* cache = WriteCacheOf(fd);
  if (cache != nullptr && cache->on) {
    if (cache->used + size > kWriteBehind) {
      Fault fault = WriteOutWaiting(fd, *cache);
      if (fault != Fault::kNone) return fault;
    }
    if (size <= kWriteBehind) {
      if (ReserveRoom(fd, *cache, cache->offset + cache->used + size)) {
        std::memcpy(cache->bytes + cache->used, bytes, size);
        cache->used += size;
        *written = size;
        return Fault::kNone;
      }
      cache->on = false;  // no room to be had: from now on every piece goes straight to the file
    }
    // A piece larger than the write-behind goes to the file after what waits.
    Fault fault = WriteOutWaiting(fd, *cache);
    if (fault != Fault::kNone) return fault;
    fault = WriteThrough(fd, static_cast<const uint8_t*>(bytes), size, written);
    cache->offset += *written;
    return fault;
  }
  return WriteThrough(fd, static_cast<const uint8_t*>(bytes), size, written);
}

Fault Sync(int fd) {
  Fault fault = FinishWrites(fd);
  if (fault != Fault::kNone) return fault;
  if (KindOf(fd) == FileKind::kDisk && system_calls.sync(fd) != 0)
    return FromErrno(errno, nullptr, true);
  return Fault::kNone;
}

void FinishAllWrites() {
  for (int fd = 0; fd < kCachedHandles; ++fd) FinishWrites(fd);
}

}  // namespace host
