// The native edition's platform calls: its PlatformFiles. A nodelist's
// handle is read, closed and compared through the native edition's lists
// (runtime/native/native_lists.h), which open it through the list input's
// door; other files are opened plainly. Every file goes through the host
// layer: a created file is put in place whole by its replacement; standard
// output ("-") gets the information file only at its commit, from a
// temporary file, so that a run that fails writes nothing there.
//
// Codes are the system's errno values, but kNameTaken for a name that was to
// stay free, kInTemporaryFolder plus the errno for a failure in the
// temporary folder, kRefusedLink for another user's link in a shared folder
// (host/host_files.h, RefusedLink), and kOutputWasRead for an output
// that would land on a file a list was read from.
//
// No file a list was read from is ever written: the information file is
// created before the list that --changes names is opened, so a creation
// cannot know it; its commit, the first moment anything reaches the name,
// refuses a file that any list of the run read (the nodelist, OLD, a diff or
// an archive of either), also through standard output ("- >> OLD").
//
// Below the file calls, the answers to the program's questions that are
// not about a list (runtime/runtime.h; the targets' in
// runtime/common/list_questions_plain.cc): a failure code in words, which
// extract/extract.cc shows, and whether the commit left the information
// file as it was (status 8 when asked).
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/host_process.h"
#include "list_input/list_status.h"
#include "runtime/common/edition_policies.h"
#include "runtime/common/text_layer.h"
#include "runtime/native/native_files.h"
#include "runtime/native/native_lists.h"

namespace {

constexpr int kInTemporaryFolder = 1 << 21;
constexpr int kRefusedLink = (1 << 22) + 1;
constexpr int kOutputWasRead = (1 << 22) + 2;
constexpr int kStandardOutput = 1;

int FromFault(host::Fault fault) {
  return fault == host::Fault::kFileExists ? kNameTaken : list_input::ErrorNumberOf(fault);
}

bool IsStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

// The link that the last refused creation named (kRefusedLink).
std::string refused_link;

// Which file a name leads to now, links followed; "-" is standard output
// where it is a disk file, which a shell may have opened on a list
// (">> NODELIST").
bool IdentityOfName(const char* name, uint64_t* device, uint64_t* index) {
  if (IsStandardStream(name))
    return host::KindOf(kStandardOutput) == host::FileKind::kDisk &&
           host::FileIdentity(kStandardOutput, device, index);
  host::FileStatus status;
  if (host::StatusOf(name, &status) != host::Fault::kNone) return false;
  *device = status.device;
  *index = status.index;
  return true;
}

// The files the run has created and not yet closed, with the names they
// were created under, and whether a list closed since read the file the
// name leads to.
struct Output {
  intptr_t handle;
  std::string name;
  bool read_by_a_list;
};
std::vector<Output> outputs;

Output* OutputOf(intptr_t handle) {
  for (Output& output : outputs)
    if (output.handle == handle) return &output;
  return nullptr;
}

// A list about to be closed tells each output whether it read its file.
void MarkOutputsReadBy(intptr_t list) {
  uint64_t device = 0, index = 0;
  for (Output& output : outputs)
    if (IdentityOfName(output.name.c_str(), &device, &index) &&
        native_lists::HasRead(list, device, index))
      output.read_by_a_list = true;
}

bool WasReadByAList(const Output& output) {
  if (output.read_by_a_list) return true;
  uint64_t device = 0, index = 0;
  return IdentityOfName(output.name.c_str(), &device, &index) &&
         native_lists::AnyHasRead(device, index);
}

int OpenExisting(const char* name, intptr_t* handle) {
  int fd = -1;
  const int code = FromFault(host::OpenExisting(name, false, &fd));
  if (code == 0) *handle = fd;
  return code;
}

int Create(const char* name, ExistingFile existing, intptr_t* handle) {
  int fd = -1;
  if (IsStandardStream(name)) {
    // Nothing written there would reach anyone.
    if (host::ClosedAtStart(kStandardOutput)) return EBADF;
    const int code = FromFault(host::CreateStandardOutputCopy(&fd));
    if (code == 0) {
      *handle = fd;
      outputs.push_back({fd, name, false});
    }
    return code == 0 || code == kNameTaken ? code : kInTemporaryFolder + code;
  }
  const host::CreateMode mode = existing == ExistingFile::kKept ? host::CreateMode::kKeepExisting
                                                                : host::CreateMode::kReplace;
  const host::Fault fault = host::CreateReplacementUnlessSame(name, mode, &fd);
  if (fault == host::Fault::kAccessDenied && host::RefusedLink()[0] != '\0') {
    refused_link = host::RefusedLink();
    return kRefusedLink;
  }
  const int code = FromFault(fault);
  if (code == 0) {
    *handle = fd;
    outputs.push_back({fd, name, false});
  }
  return code;
}

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  if (native_lists::IsList(handle)) return native_lists::Read(handle, buffer, size, got);
  *got = 0;
  return FromFault(host::Read(static_cast<int>(handle), buffer, size, got));
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  *written = 0;
  // A standard output closed at the start is no console to write to.
  if (handle == kStandardOutput && host::ClosedAtStart(kStandardOutput)) return EBADF;
  return FromFault(host::Write(static_cast<int>(handle), bytes, size, written));
}

bool IsStandardHandle(intptr_t handle) { return handle <= 2; }

// The file whose commit found its name holding the same bytes, and left it.
intptr_t left_as_it_was = -1;

// Standard output has nothing to put in place.
int Commit(intptr_t handle) {
  if (IsStandardHandle(handle)) return 0;
  const Output* output = OutputOf(handle);
  if (output != nullptr && WasReadByAList(*output)) return kOutputWasRead;
  bool unchanged = false;
  const int code = FromFault(host::CommitUnlessSame(static_cast<int>(handle), &unchanged));
  left_as_it_was = unchanged ? handle : -1;
  return code;
}

int Close(intptr_t handle) {
  if (native_lists::IsList(handle)) {
    MarkOutputsReadBy(handle);
    native_lists::Close(handle);
    return 0;
  }
  for (auto output = outputs.begin(); output != outputs.end(); ++output) {
    if (output->handle == handle) {
      outputs.erase(output);
      break;
    }
  }
  return FromFault(host::Close(static_cast<int>(handle)));
}

int Erase(const char* name) { return IsStandardStream(name) ? 0 : FromFault(host::Delete(name)); }

// Whether `name` is a file read through `handle`; "-" is standard output.
bool SameFile(intptr_t handle, const char* name) {
  uint64_t device = 0, index = 0;
  if (!IdentityOfName(name, &device, &index)) return false;
  if (native_lists::IsList(handle)) return native_lists::HasRead(handle, device, index);
  uint64_t open_device = 0, open_index = 0;
  return host::FileIdentity(static_cast<int>(handle), &open_device, &open_index) &&
         open_device == device && open_index == index;
}

uint8_t* TakeBuffer(uint32_t size) { return new uint8_t[size]; }
void GiveBackBuffer(uint8_t* buffer) { delete[] buffer; }

const EditionFiles kNativeFiles = {
    kNativeTextPolicy,
    {OpenExisting, Create, Read, Write, Commit, Close, Erase,
     /*needs_line_flush=*/nullptr, IsStandardHandle, SameFile, /*raise_checked=*/nullptr,
     TakeBuffer, GiveBackBuffer},
};

}  // namespace

// The questions the program asks of a failure and of a commit, which the
// targets cannot answer (runtime/common/list_questions_plain.cc).

ShortText FailureReason(int code) {
  if (code == 0) return ShortText();
  if (code == kNameTaken) return ShortText("the name is taken");
  if (code == kRefusedLink)
    return ShortText(("the link " + refused_link +
                      " is another user's, in a folder that anyone may write to: not followed")
                         .c_str());
  if (code == kOutputWasRead)
    return ShortText("it is a file the lists were read from, which is never written");
  if (code > kInTemporaryFolder)
    return ShortText((list_input::SystemErrorText(code - kInTemporaryFolder) +
                      " (the temporary folder " + host::TemporaryFolder() + ")")
                         .c_str());
  return ShortText(list_input::SystemErrorText(code).c_str());
}

bool LeftAsItWas(const TextFile& file) {
  return file.State() == FileState::kWriting && file.Handle() == left_as_it_was;
}

const EditionFiles& NativeFiles() { return kNativeFiles; }

void ForgetOutputs() {
  outputs.clear();
  refused_link.clear();
}
