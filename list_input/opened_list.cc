#include "list_input/opened_list.h"

#include <cstdio>

#include "host/host_files.h"

namespace list_input {
namespace {

constexpr size_t kHoldPiece = 64 * 1024;

// A failure of the temporary folder, which the message names: it is no
// file the user gave.
ListStatus TemporaryFailure(host::Fault fault) {
  ListStatus error = FailureOf(ListFault::kReadFailed, fault);
  error.reason += std::string(" (the temporary folder ") + host::TemporaryFolder() + ")";
  return error;
}

}  // namespace

ListStatus OpenedList::Named::Read(void* buffer, size_t size, size_t* got) {
  ListStatus error = source_->Read(buffer, size, got);
  if (error.ok() || !error.subject.empty()) return error;
  error.subject = subject_;
  if (error.fault == ListFault::kDiffMismatch)
    error.reason = "does not fit " + base_ + ": " + error.reason;
  return error;
}

OpenedList::Held::~Held() { host::Close(fd_); }

ListStatus OpenedList::Held::Read(void* buffer, size_t size, size_t* got) {
  uint32_t read = 0;
  const host::Fault fault =
      host::Read(fd_, buffer, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)), &read);
  *got = read;
  return fault == host::Fault::kNone ? ListStatus() : TemporaryFailure(fault);
}

OpenedList::~OpenedList() { Close(); }

ListStatus OpenedList::OpenReader(const std::string& path, std::unique_ptr<ListReader>* reader) {
  ListStatus error;
  if (opened_ != nullptr && path == opened_path_) {
    *reader = std::move(opened_);
  } else {
    *reader = std::make_unique<ListReader>();
    error = (*reader)->Open(path);
  }
  if (!error.ok()) {
    error.subject = path;
    return error;
  }
  host::FileStatus status;
  if ((*reader)->fd() >= 0 && host::StatusOfOpen((*reader)->fd(), &status) == host::Fault::kNone)
    identities_.push_back({status.device, status.index});
  return ListStatus();
}

// Reads all that `made` gives into a new temporary file, left at its start.
ListStatus OpenedList::HoldWhole(ListSource* made, const std::string& diff, int* fd) {
  host::Fault fault = host::CreateUnnamedTemporary(fd);
  ListStatus failed;
  if (fault != host::Fault::kNone) failed = TemporaryFailure(fault);
  std::vector<uint8_t> piece(kHoldPiece);
  while (failed.ok()) {
    size_t got = 0;
    failed = made->Read(piece.data(), piece.size(), &got);
    if (!failed.ok() || got == 0) break;
    uint32_t written = 0;
    fault = host::Write(*fd, piece.data(), static_cast<uint32_t>(got), &written);
    if (fault != host::Fault::kNone) failed = TemporaryFailure(fault);
  }
  if (failed.ok()) failed = Finish();
  uint64_t at = 0;
  if (failed.ok() && (fault = host::Seek(*fd, 0, SEEK_SET, &at)) != host::Fault::kNone)
    failed = TemporaryFailure(fault);
  if (!failed.ok() && failed.subject.empty()) failed.subject = diff;
  return failed;
}

ListStatus OpenedList::Open(const std::string& path, const std::vector<std::string>& diffs,
                            std::unique_ptr<ListReader> opened, const std::string& opened_path) {
  Close();
  opened_ = std::move(opened);
  opened_path_ = opened_path;
  files_.push_back(path);
  files_.insert(files_.end(), diffs.begin(), diffs.end());
  ListStatus error = OpenReader(path, &list_);
  std::string_view head;
  if (error.ok() && path == "-" && diffs.empty() && list_->Peek(4096, &head).ok() &&
      HeadLooksLikeDiff(head)) {
    error = ListStatus(ListFault::kDamagedDiff, 0,
                       "a NODEDIFF: name its file, so that the list it changes is found beside it");
    error.subject = "-";
  }
  if (!error.ok()) {
    Close();
    return error;
  }
  named_.push_back(std::make_unique<Named>(list_.get(), path, ""));
  ListSource* current = named_.back().get();
  for (size_t i = 0; i < diffs.size(); ++i) {
    error = OpenReader(diffs[i], &diff_);
    diff_path_ = diffs[i];
    if (!error.ok()) break;
    named_.push_back(std::make_unique<Named>(diff_.get(), diffs[i], ""));
    applier_ = std::make_unique<DiffApplier>(current, named_.back().get());
    // The list a diff is applied to is the one made by the diffs before it.
    named_.push_back(std::make_unique<Named>(applier_.get(), diffs[i], files_[i]));
    current = named_.back().get();
    if (i + 1 == diffs.size()) break;
    int fd = -1;
    error = HoldWhole(current, diffs[i], &fd);
    // What made the list is read to its end: only the list stays open.
    named_.clear();
    applier_.reset();
    diff_.reset();
    list_.reset();
    held_ = fd >= 0 ? std::make_unique<Held>(fd) : nullptr;
    if (!error.ok()) break;
    named_.push_back(std::make_unique<Named>(held_.get(), diffs[i], ""));
    current = named_.back().get();
  }
  if (!error.ok()) {
    Close();
    return error;
  }
  out_ = current;
  return ListStatus();
}

ListStatus OpenedList::Read(void* buffer, size_t size, size_t* got) {
  if (out_ == nullptr) {
    *got = 0;
    return ListStatus();
  }
  return out_->Read(buffer, size, got);
}

ListStatus OpenedList::Finish() {
  ListStatus error;
  if (list_ != nullptr) error = list_->Drain();
  if (!error.ok()) error.subject = files_.front();
  if (error.ok() && diff_ != nullptr) error = diff_->Drain();
  if (!error.ok() && error.subject.empty()) error.subject = diff_path_;
  return error;
}

void OpenedList::Close() {
  out_ = nullptr;
  opened_.reset();
  named_.clear();
  applier_.reset();
  diff_.reset();
  held_.reset();
  list_.reset();
  files_.clear();
  identities_.clear();
}

}  // namespace list_input
