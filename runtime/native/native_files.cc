// The native edition's files. A nodelist is read as an OpenedList (a plain
// file, an archive or compressed data, standard input, or a list with the
// NODEDIFFs applied to it) and checked against its header as it is read;
// other files are opened plainly. Every file goes through the host layer: a
// created file is put in place whole by its replacement; standard
// output ("-") gets the information file only at its commit, from a
// temporary file, so that a run that fails writes nothing there. Codes are
// the system's errno values, but kNameTaken for a name that was to stay free,
// and kListFailure and kListRefusal for what the list's reading fails on or
// refuses, told in words by its reason, about the file named by its subject.
#include "runtime/native/native_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/host/host_files.h"
#include "runtime/host/host_process.h"
#include "runtime/native/list_crc.h"
#include "runtime/native/list_reader.h"
#include "runtime/native/newest_list.h"
#include "runtime/native/opened_list.h"
#include "runtime/target_policies.h"

namespace {

// A list's handle lies above every descriptor of the system.
constexpr intptr_t kFirstListHandle = intptr_t{1} << 24;
constexpr int kListFailure = 100000;
constexpr int kListRefusal = 100001;
// Standard output's file could not be made in the temporary folder: the
// reason names that folder.
constexpr int kTemporaryFolderFailure = 100002;
constexpr int kLists = 4;
constexpr int kStandardOutput = 1;

// A list's CRC is computed over each block as it is read, while the block
// is in the cache for the line pass that follows.
struct ListSlot {
  bool open = false;
  native::OpenedList list;
  native::ListCrc check;
  bool checked = false;
  native::ListCrcResult result;

  void Close() {
    list.Close();
    open = false;
  }
};
ListSlot lists[kLists];

int temporary_folder_error = 0;

// The words of the last failure or refusal of a list, and the file it is
// about ("" for the name given).
char list_reason[256];
char list_subject[256];

ListSlot* ListOf(intptr_t handle) {
  const intptr_t index = handle - kFirstListHandle;
  return index >= 0 && index < kLists && lists[index].open ? &lists[index] : nullptr;
}

void Keep(char (&into)[256], const std::string& text) {
  std::strncpy(into, text.c_str(), sizeof into - 1);
  into[sizeof into - 1] = '\0';
}

// The code for a failure of a list. `typed` is the name given: a subject
// that is the name given is left unsaid, as it is for every other file.
int ListFailure(const native::ListError& error, const std::string& typed) {
  const bool refusal = error.fault == native::ListFault::kNoArchiver ||
                       error.fault == native::ListFault::kDamagedDiff ||
                       error.fault == native::ListFault::kDiffMismatch ||
                       error.fault == native::ListFault::kNotAList;
  // Standard input is named as the name given is.
  const std::string subject = error.subject == "-" ? "" : error.subject;
  Keep(list_subject, subject == typed && !refusal ? "" : subject);
  Keep(list_reason, error.reason);
  if (error.system_error != 0 && list_subject[0] == '\0') return error.system_error;
  return refusal ? kListRefusal : kListFailure;
}

int FromFault(host::Fault fault) {
  return fault == host::Fault::kFileExists ? kNameTaken : native::ErrorNumberOf(fault);
}

bool IsStandardStream(const char* name) { return std::strcmp(name, "-") == 0; }

int OpenList(const char* name, intptr_t* handle) {
  for (int i = 0; i < kLists; ++i) {
    ListSlot& list = lists[i];
    if (list.open) continue;
    native::ChosenList chosen = native::ChooseList(name);
    if (!chosen.ok()) {
      native::ListError error;
      error.fault = chosen.fault == native::ListChoiceFault::kNoBaseList ||
                            chosen.fault == native::ListChoiceFault::kChainTooLong
                        ? native::ListFault::kDiffMismatch
                        : native::ListFault::kCannotOpen;
      error.system_error = chosen.system_error;
      error.reason = chosen.reason;
      error.subject = chosen.subject;
      return ListFailure(error, name);
    }
    native::ListError error =
        list.list.Open(chosen.path, chosen.diffs, std::move(chosen.opened), name);
    if (!error.ok()) return ListFailure(error, name);
    list.check = native::ListCrc();
    list.checked = false;
    list.open = true;
    *handle = kFirstListHandle + i;
    return 0;
  }
  return EMFILE;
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
    if (code == 0) *handle = fd;
    if (code == 0 || code == kNameTaken) return code;
    temporary_folder_error = code;
    return kTemporaryFolderFailure;
  }
  const host::CreateMode mode = existing == ExistingFile::kKept ? host::CreateMode::kKeepExisting
                                                                : host::CreateMode::kReplace;
  const int code = FromFault(host::CreateReplacement(name, mode, &fd));
  if (code == 0) *handle = fd;
  return code;
}

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  ListSlot* list = ListOf(handle);
  if (list == nullptr) return FromFault(host::Read(static_cast<int>(handle), buffer, size, got));
  size_t read = 0;
  native::ListError error = list->list.Read(buffer, size, &read);
  if (!error.ok()) return ListFailure(error, "");
  list->check.Feed(buffer, read);
  *got = static_cast<uint32_t>(read);
  return 0;
}

int Write(intptr_t handle, const uint8_t* bytes, uint32_t size, uint32_t* written) {
  *written = 0;
  // A standard output closed at the start is no console to write to.
  if (handle == kStandardOutput && host::ClosedAtStart(kStandardOutput)) return EBADF;
  return FromFault(host::Write(static_cast<int>(handle), bytes, size, written));
}

bool IsStandardHandle(intptr_t handle) { return handle <= 2; }

// Standard output has nothing to put in place.
int Commit(intptr_t handle) {
  return IsStandardHandle(handle) ? 0 : FromFault(host::Commit(static_cast<int>(handle)));
}

int FinishReading(intptr_t handle) {
  ListSlot* list = ListOf(handle);
  if (list == nullptr) return 0;
  native::ListError error = list->list.Finish();
  return error.ok() ? 0 : ListFailure(error, "");
}

int Close(intptr_t handle) {
  if (ListSlot* list = ListOf(handle)) {
    list->Close();
    return 0;
  }
  return FromFault(host::Close(static_cast<int>(handle)));
}

int Erase(const char* name) { return IsStandardStream(name) ? 0 : FromFault(host::Delete(name)); }

// Whether `name` is a file read through `handle`; "-" is standard output,
// which a shell may have opened on the nodelist itself (">> NODELIST").
bool SameFile(intptr_t handle, const char* name) {
  const ListSlot* list = ListOf(handle);
  std::vector<native::OpenedList::Identity> read;
  if (list != nullptr) {
    read = list->list.identities();
  } else {
    native::OpenedList::Identity file = {};
    if (host::FileIdentity(static_cast<int>(handle), &file.device, &file.index))
      read.push_back(file);
  }
  native::OpenedList::Identity named = {};
  if (IsStandardStream(name)) {
    if (host::KindOf(kStandardOutput) != host::FileKind::kDisk ||
        !host::FileIdentity(kStandardOutput, &named.device, &named.index))
      return false;
  } else {
    host::FileStatus status;
    if (host::StatusOf(name, &status) != host::Fault::kNone) return false;
    named = {status.device, status.index};
  }
  for (const native::OpenedList::Identity& file : read)
    if (file.device == named.device && file.index == named.index) return true;
  return false;
}

uint8_t* TakeBuffer(uint32_t size) { return new uint8_t[size]; }
void GiveBackBuffer(uint8_t* buffer) { delete[] buffer; }

const char* Reason(int code) {
  static char text[256];
  if (code == kListFailure || code == kListRefusal) return list_reason;
  if (code == kNameTaken) return "the name is taken";
  const std::string said = code == kTemporaryFolderFailure
                               ? native::SystemErrorText(temporary_folder_error) +
                                     " (the temporary folder " + host::TemporaryFolder() + ")"
                               : native::SystemErrorText(code);
  std::strncpy(text, said.c_str(), sizeof text - 1);
  return text;
}

ListCheck CheckOf(intptr_t handle) {
  ListSlot* list = ListOf(handle);
  if (list == nullptr) return ListCheck{};
  if (!list->checked) {
    list->result = list->check.Finish();
    list->checked = true;
  }
  const native::ListCrcResult& result = list->result;
  ListCheck check;
  switch (result.verdict) {
    case native::ListVerdict::kUnchecked: check.verdict = ListCheck::kUnchecked; break;
    case native::ListVerdict::kMatches: check.verdict = ListCheck::kMatches; break;
    case native::ListVerdict::kMismatch: check.verdict = ListCheck::kMismatch; break;
  }
  check.stated = result.stated_crc;
  check.computed = result.computed_crc;
  check.day = result.day;
  check.year = result.date.year;
  check.month = result.date.month;
  check.day_of_month = result.date.day;
  return check;
}

const char* ListFile(intptr_t handle, int index) {
  const ListSlot* list = ListOf(handle);
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->list.files().size())
    return nullptr;
  const std::string& file = list->list.files()[static_cast<size_t>(index)];
  return IsStandardStream(file.c_str()) ? nullptr : file.c_str();
}

const char* Subject(int code, bool* refusal) {
  *refusal = code == kListRefusal;
  return (code == kListFailure || code == kListRefusal) && list_subject[0] != '\0' ? list_subject
                                                                                   : nullptr;
}

const TextTarget kNativeTarget = {
    kNativeTextPolicy,
    {OpenExisting, OpenList, Create, Read, Write, Commit, Close, FinishReading, Erase,
     /*needs_line_flush=*/nullptr, IsStandardHandle, SameFile, /*raise_checked=*/nullptr,
     TakeBuffer, GiveBackBuffer, Reason, CheckOf, ListFile, Subject},
};

}  // namespace

const TextTarget& NativeTextTarget() { return kNativeTarget; }

void CloseAllLists() {
  for (ListSlot& list : lists)
    if (list.open) list.Close();
}
