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
  // While every byte so far is the twin's (the file that this one is to
  // replace), none is written: `offset` counts them. -1: no twin, or no
  // longer (the bytes matched then copied into the file).
  int twin = -1;
  struct stat twin_then;     // the twin when the matching began
  bool twin_unlike = false;  // the matching ended at a byte unlike the twin's
  uint8_t bytes[kWriteBehind];
};
WriteCache write_caches[kCachedHandles];

WriteCache* WriteCacheOf(int fd) { return Cached(fd) ? &write_caches[fd] : nullptr; }

// Whether the twin's bytes are as they were when the matching began: what
// was matched against it can be taken from it. Its length and the time its
// bytes last changed tell; not the time of its last change of any kind,
// which a rename over it (another run's commit) or a new link moves while its
// bytes stay.
bool TwinAsItWas(const WriteCache& cache) {
  struct stat now;
  const struct stat& then = cache.twin_then;
  return fstat(cache.twin, &now) == 0 && now.st_size == then.st_size &&
         now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

// The twin's bytes as they are read, to compare or to copy.
uint8_t twin_bytes[kWriteBehind];

// Whether the `size` bytes at `bytes` are the twin's at `at`.
bool TwinHolds(const WriteCache& cache, off_t at, const uint8_t* bytes, uint32_t size) {
  while (size > 0) {
    const uint32_t piece = size < kWriteBehind ? size : kWriteBehind;
    ssize_t got;
    do got = pread(cache.twin, twin_bytes, piece, at);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(piece) || std::memcmp(twin_bytes, bytes, piece) != 0)
      return false;
    at += piece;
    bytes += piece;
    size -= piece;
  }
  return true;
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

// The end of the matching: the bytes matched, the twin's first `offset`,
// become the file's own, copied from the twin, which must be as it was (where
// another process changed it meanwhile, they are not there: a sharing
// violation). Room is reserved for them and the waiting bytes first, as for
// any bytes taken in.
Fault CopyMatched(int fd, WriteCache& cache) {
  Fault fault = TwinAsItWas(cache) ? Fault::kNone : Fault::kSharingViolation;
  const int twin = cache.twin;
  cache.twin = -1;
  cache.twin_unlike = true;
  if (fault == Fault::kNone && cache.on && !ReserveRoom(fd, cache, cache.offset + cache.used))
    cache.on = false;
  for (off_t from = 0; fault == Fault::kNone && from < cache.offset;) {
    const off_t left = cache.offset - from;
    const size_t piece = left < off_t{kWriteBehind} ? static_cast<size_t>(left) : kWriteBehind;
    ssize_t got;
    do got = pread(twin, twin_bytes, piece, from);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
      fault = got < 0 ? FromErrno(errno, nullptr, false) : Fault::kSharingViolation;
      break;
    }
    uint32_t written = 0;
    fault = WriteThrough(fd, twin_bytes, static_cast<uint32_t>(got), &written);
    from += got;
  }
  close(twin);
  return fault;
}

// The `size` bytes that go at the file's offset, while there is a twin:
// where it holds them they are only counted (*matched), else the matching
// ends there (CopyMatched) and the caller writes them.
Fault MatchOrEnd(int fd, WriteCache& cache, const uint8_t* bytes, uint32_t size, bool* matched) {
  *matched = false;
  if (cache.twin < 0) return Fault::kNone;
  if (TwinHolds(cache, cache.offset, bytes, size)) {
    cache.offset += size;
    *matched = true;
    return Fault::kNone;
  }
  return CopyMatched(fd, cache);
}

// The waiting bytes are taken out before they are written, so that an ending
// that interrupts the writing never writes them twice. While they are the
// twin's they are only compared.
Fault WriteOutWaiting(int fd, WriteCache& cache) {
  const uint32_t count = cache.used;
  bool matched = false;
  const Fault fault = MatchOrEnd(fd, cache, cache.bytes, count, &matched);
  if (fault != Fault::kNone) return fault;
  cache.used = 0;
  if (matched) return Fault::kNone;
  cache.offset += count;
  uint32_t written = 0;
  return WriteThrough(fd, cache.bytes, count, &written);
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
  if (cache->twin >= 0) close(cache->twin);
  cache->twin = -1;
  cache->twin_unlike = false;
}

void MatchWith(int fd, int twin) {
  WriteCache* cache = WriteCacheOf(fd);
  if (cache == nullptr || !cache->on || cache->offset != 0 || cache->used != 0 ||
      fstat(twin, &cache->twin_then) != 0 || !S_ISREG(cache->twin_then.st_mode)) {
    close(twin);
    return;
  }
  if (cache->twin >= 0) close(cache->twin);
  cache->twin = twin;
  cache->twin_unlike = false;
}

Fault EndMatching(int fd, bool keep_alike, const struct stat* named, Matching* outcome) {
  *outcome = Matching::kUnknown;
  WriteCache* cache = WriteCacheOf(fd);
  if (cache == nullptr) return Fault::kNone;
  if (cache->twin < 0) {
    if (cache->twin_unlike) *outcome = Matching::kUnlike;
    return Fault::kNone;
  }
  const bool still_named = named != nullptr && named->st_dev == cache->twin_then.st_dev &&
                           named->st_ino == cache->twin_then.st_ino;
  if (keep_alike && still_named && cache->offset == cache->twin_then.st_size &&
      TwinAsItWas(*cache)) {
    close(cache->twin);
    cache->twin = -1;
    *outcome = Matching::kAlike;
    return Fault::kNone;
  }
  const Fault fault = CopyMatched(fd, *cache);
  // Where the name now holds another file, the bytes are to be compared with it.
  *outcome = still_named ? Matching::kUnlike : Matching::kUnknown;
  return fault;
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
      // Bytes that may only be compared need no room.
      if (cache->twin >= 0 || ReserveRoom(fd, *cache, cache->offset + cache->used + size)) {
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
    bool matched = false;
    fault = MatchOrEnd(fd, *cache, static_cast<const uint8_t*>(bytes), size, &matched);
    if (fault != Fault::kNone) return fault;
    if (matched) {
      *written = size;
      return Fault::kNone;
    }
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
