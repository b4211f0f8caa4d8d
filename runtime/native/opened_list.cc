#include "runtime/native/opened_list.h"

namespace native {
ListError OpenedList::Named::Read(void* buffer, size_t size, size_t* got) {
  ListError error = source_->Read(buffer, size, got);
  if (error.ok() || !error.subject.empty()) return error;
  error.subject = subject_;
  if (error.fault == ListFault::kDiffMismatch)
    error.reason = "does not fit " + base_ + ": " + error.reason;
  return error;
}

ListError OpenedList::Open(const std::string& path, const std::vector<std::string>& diffs) {
  Close();
  files_.push_back(path);
  files_.insert(files_.end(), diffs.begin(), diffs.end());
  for (const std::string& file : files_) {
    readers_.push_back(std::make_unique<ListReader>());
    ListError error = readers_.back()->Open(file);
    if (!error.ok()) {
      error.subject = file;
      Close();
      return error;
    }
  }
  if (files_[0] == "-" && files_.size() == 1 && HeadLooksLikeDiff(readers_[0]->head())) {
    Close();
    ListError refused(ListFault::kDamagedDiff, 0,
                      "a NODEDIFF: name its file, so that the list it changes is found beside it");
    refused.subject = "-";
    return refused;
  }
  named_.push_back(std::make_unique<Named>(readers_[0].get(), files_[0], ""));
  out_ = named_.back().get();
  for (size_t i = 1; i < files_.size(); ++i) {
    named_.push_back(std::make_unique<Named>(readers_[i].get(), files_[i], ""));
    appliers_.push_back(std::make_unique<DiffApplier>(out_, named_.back().get()));
    // The list a diff is applied to is the one made by the diffs before it.
    named_.push_back(std::make_unique<Named>(appliers_.back().get(), files_[i], files_[i - 1]));
    out_ = named_.back().get();
  }
  return ListError();
}

ListError OpenedList::Read(void* buffer, size_t size, size_t* got) {
  if (out_ == nullptr) {
    *got = 0;
    return ListError();
  }
  return out_->Read(buffer, size, got);
}

void OpenedList::Close() {
  appliers_.clear();
  named_.clear();
  readers_.clear();
  files_.clear();
  out_ = nullptr;
}

std::vector<int> OpenedList::descriptors() const {
  std::vector<int> fds;
  for (const auto& reader : readers_) fds.push_back(reader->fd());
  return fds;
}

}  // namespace native
