// The codes that OS/2 and Windows share for the host layer's faults, and the
// errno that tells each. Pure data: the in-memory host of the tests uses it as
// the real one does.
#include <cerrno>

#include "host/host_files.h"

namespace host {

uint32_t SystemErrorCode(Fault fault) {
  switch (fault) {
    case Fault::kNone: return 0;
    case Fault::kFileNotFound: return 2;
    case Fault::kPathNotFound: return 3;
    case Fault::kTooManyOpen: return 4;
    case Fault::kAccessDenied: return 5;
    case Fault::kInvalidHandle: return 6;
    case Fault::kWriteProtected: return 19;
    case Fault::kNotReady: return 21;
    case Fault::kWriteFault:
    case Fault::kDeviceFull: return 29;
    case Fault::kReadFault: return 30;
    case Fault::kTimedOut:
    case Fault::kGeneral: return 31;
    case Fault::kSharingViolation: return 32;
    case Fault::kFileExists: return 80;
    case Fault::kBrokenPipe: return 109;
    case Fault::kDiskFull: return 112;
    case Fault::kBadName:
    case Fault::kLinkLoop: return 206;
  }
  return 31;
}

int ErrorNumberOf(Fault fault) {
  switch (fault) {
    case Fault::kNone: return 0;
    case Fault::kFileNotFound:
    case Fault::kPathNotFound: return ENOENT;
    case Fault::kTooManyOpen: return EMFILE;
    case Fault::kAccessDenied: return EACCES;
    case Fault::kInvalidHandle: return EBADF;
    case Fault::kBadName: return ENAMETOOLONG;
    case Fault::kLinkLoop: return ELOOP;
    case Fault::kTimedOut: return ETIMEDOUT;
    case Fault::kWriteProtected: return EROFS;
    case Fault::kNotReady: return ENXIO;
    case Fault::kBrokenPipe: return EPIPE;
    case Fault::kDiskFull:
    case Fault::kDeviceFull: return ENOSPC;
    case Fault::kFileExists: return EEXIST;
    case Fault::kSharingViolation: return ETXTBSY;
    case Fault::kReadFault:
    case Fault::kWriteFault:
    case Fault::kGeneral: break;
  }
  return EIO;
}

}  // namespace host
