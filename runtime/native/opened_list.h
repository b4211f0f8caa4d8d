// A nodelist as the program reads it: one file, or a list with NODEDIFFs
// applied to it in order (newest_list.h chooses which), handed out as one
// stream of the newest list's bytes. Every file stays open until Close, so
// that none of them can be taken for the information file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/native/list_reader.h"
#include "runtime/native/node_diff.h"

namespace native {

class OpenedList : public ListSource {
 public:
  // Opens `path` and the `diffs` applied to it. A failure's subject is the
  // file it concerns.
  [[nodiscard]] ListError Open(const std::string& path, const std::vector<std::string>& diffs);
  [[nodiscard]] ListError Read(void* buffer, size_t size, size_t* got) override;
  void Close();

  // The files read: the list, then the diffs.
  const std::vector<std::string>& files() const { return files_; }
  // Their file descriptors (an archive's own, standard input's 0).
  std::vector<int> descriptors() const;

 private:
  // A source whose failures name the file they concern.
  class Named : public ListSource {
   public:
    Named(ListSource* source, std::string subject, std::string base)
        : source_(source), subject_(std::move(subject)), base_(std::move(base)) {}
    [[nodiscard]] ListError Read(void* buffer, size_t size, size_t* got) override;

   private:
    ListSource* source_;
    std::string subject_;
    std::string base_;  // for a diff: the list it is applied to
  };

  std::vector<std::string> files_;
  std::vector<std::unique_ptr<ListReader>> readers_;
  std::vector<std::unique_ptr<DiffApplier>> appliers_;
  std::vector<std::unique_ptr<Named>> named_;
  ListSource* out_ = nullptr;
};

}  // namespace native
