// A nodelist as the program reads it: one file, or a list with NODEDIFFs
// applied to it in order (newest_list.h chooses which), handed out as one
// stream of the newest list's bytes.
//
// The last diff is applied as the list is read. Every diff before it is
// applied at the opening, into an unnamed temporary file that the next one
// changes, so that a chain of any length keeps a few files open and a flat
// stack. The files read are known by their identity even once closed, so that
// none of them can be taken for the information file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "list_input/list_reader.h"
#include "list_input/node_diff.h"

namespace list_input {

class OpenedList : public ListSource {
 public:
  struct Identity {
    uint64_t device;
    uint64_t index;
  };

  ~OpenedList();
  // Opens `path` and the `diffs` applied to it; the file among them named
  // `opened_path` is read through `opened`, opened already. A failure's
  // subject is the file it concerns.
  [[nodiscard]] ListStatus Open(const std::string& path, const std::vector<std::string>& diffs,
                                std::unique_ptr<ListReader> opened = nullptr,
                                const std::string& opened_path = "");
  [[nodiscard]] ListStatus Read(void* buffer, size_t size, size_t* got) override;
  // Reads the archives among the files on to their ends, past what the list
  // needed of them, so that their unpacking is judged whole.
  [[nodiscard]] ListStatus Finish();
  void Close();

  // The files read: the list, then the diffs.
  const std::vector<std::string>& files() const { return files_; }
  // Whether the list is a week rebuilt from a history database, read as it
  // is (no diff applied).
  bool is_history() const { return files_.size() == 1 && list_ != nullptr && list_->is_history(); }
  // Which files they are (standard input's own where it is a file).
  const std::vector<Identity>& identities() const { return identities_; }

 private:
  // A source whose failures name the file they concern.
  class Named : public ListSource {
   public:
    Named(ListSource* source, std::string subject, std::string base)
        : source_(source), subject_(std::move(subject)), base_(std::move(base)) {}
    [[nodiscard]] ListStatus Read(void* buffer, size_t size, size_t* got) override;

   private:
    ListSource* source_;
    std::string subject_;
    std::string base_;  // for a diff: the list it is applied to
  };

  // A list made by a diff, held in a temporary file and read from its start.
  class Held : public ListSource {
   public:
    explicit Held(int fd) : fd_(fd) {}
    ~Held();
    [[nodiscard]] ListStatus Read(void* buffer, size_t size, size_t* got) override;

   private:
    int fd_;
  };

  ListStatus OpenReader(const std::string& path, std::unique_ptr<ListReader>* reader);

  std::unique_ptr<ListReader> opened_;
  std::string opened_path_;
  ListStatus HoldWhole(ListSource* made, const std::string& diff, int* fd);

  std::vector<std::string> files_;
  std::vector<Identity> identities_;
  // What the stream is read through: the list (or the list made by all but
  // the last diff), the last diff and its applier.
  std::unique_ptr<ListReader> list_;
  std::unique_ptr<Held> held_;
  std::unique_ptr<ListReader> diff_;
  std::string diff_path_;
  std::unique_ptr<DiffApplier> applier_;
  std::vector<std::unique_ptr<Named>> named_;
  ListSource* out_ = nullptr;
};

}  // namespace list_input
