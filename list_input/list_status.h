// How reading a nodelist failed: a status value that every part of the list
// input returns (ok() when nothing failed), carrying all that a message
// needs: the file it concerns, why, in words, and whether the list is
// refused for what it is rather than failing to open or to be read. Beneath
// every other part, so that the reader may use the archivers without their
// including it back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "host/host_files.h"

namespace list_input {

enum class ListFault : uint8_t {
  kNone,
  kCannotOpen,      // the system refused the name, or it is a folder
  kDamagedArchive,  // libarchive could not read the archive or compressed data
  kNoListMember,    // an archive without a regular file, or with several and no nodelist
  kReadFailed,      // a read of the file failed
  kNoArchiver,      // an ARC or ARJ archive, and none of the archivers that read it installed
  kDamagedDiff,     // a NODEDIFF that is not one all through
  kDiffMismatch,    // a NODEDIFF that does not fit the list it is applied to
  kNotAList,        // bytes that are neither a list nor an archive of one
  kNoListBefore,    // OpenBefore: no list dated before the one the name means
};

struct ListStatus {
  ListStatus() = default;
  ListStatus(ListFault fault, int system_error, std::string reason)
      : fault(fault), system_error(system_error), reason(std::move(reason)) {}

  ListFault fault = ListFault::kNone;
  int system_error = 0;  // errno, where the system gave one
  // Lower-case English, without the file's name, e.g. "no such file or
  // directory", "damaged ZIP archive: truncated ZIP file header", "damaged
  // gzip data: ...", "damaged archive: truncated gzip input" (where libarchive
  // failed before it named the format).
  std::string reason;
  // The file the failure concerns where several are read (a list and the
  // diffs applied to it); empty otherwise.
  std::string subject;

  bool ok() const { return fault == ListFault::kNone; }
  // The list is refused for what it is (an archive without its archiver, a
  // diff that does not fit, bytes that are no list, no list before it): the reason stands by
  // itself, where any other failure is one to open or to read the list.
  bool refusal() const {
    return fault == ListFault::kNoArchiver || fault == ListFault::kDamagedDiff ||
           fault == ListFault::kDiffMismatch || fault == ListFault::kNotAList ||
           fault == ListFault::kNoListBefore;
  }
};

// A failure that the host layer answered with `why`, in the system's words.
ListStatus FailureOf(ListFault fault, host::Fault why);

// A reason's wording: the first letter in lower case, unless it begins an
// acronym ("ZIP bad CRC").
std::string LowerFirst(std::string text);
// The text for an errno: the C library's English wording, first letter in
// lower case ("no such file or directory").
std::string SystemErrorText(int error);
// The errno that tells a host layer's fault.
using host::ErrorNumberOf;

}  // namespace list_input
