// The one door to a nodelist, for the native edition: a name as the user
// typed it is opened once, and read as one stream of the newest list's bytes
// whatever it arrives in, its CRC checked as it is read.
//
//   Open     what the name means (newest_list.h): standard input ("-"), a
//            list, an archive or compressed list (list_reader.h, and
//            external_archive.h for ARC and ARJ), a NODEDIFF applied to the
//            list beside it, the newest list of a folder or of a name
//            without its day number; then the list and its diffs are opened
//            (opened_list.h, node_diff.h), the file the choice looked into
//            read on, not opened again
//            (OpenBefore: the list before that one, for the changes since
//            it: ChoosePreviousList; OpenWeek: a week of a history database
//            named, history_list.h)
//   Read     the list's bytes; the CRC (list_crc.h) fed as they pass
//   Finish   the wrappings read on past the end mark, so that an archive's
//            unpacking is judged whole; once, however often it is asked
//   Check    the date and day number the first line states, and once
//            finished the CRC against the header
//
// Every failure is a ListStatus whose subject is the file it concerns, left
// empty where that is the name typed (or standard input), so that a message
// names what the user gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "list_input/list_crc.h"
#include "list_input/list_status.h"
#include "list_input/opened_list.h"

namespace list_input {

class ListInput {
 public:
  [[nodiscard]] ListStatus Open(const std::string& typed);
  [[nodiscard]] ListStatus OpenBefore(const std::string& typed);
  // The week that the history database at `path` holds for `date`
  // (YYYY-MM-DD): the one recorded on it, or the newest before it. A file
  // that is no history database is refused.
  [[nodiscard]] ListStatus OpenWeek(const std::string& path, const std::string& date);
  [[nodiscard]] ListStatus Read(void* buffer, size_t size, size_t* got);
  // Reads on only the first time it is asked: what the reading on met is
  // told then, and a later call has nothing left to read.
  [[nodiscard]] ListStatus Finish();
  // What the first line states (day number and date), once it has been
  // read; the verdict on the CRC once the list is finished, unchecked
  // before.
  ListCrcResult Check() const { return finished_ ? verdict_ : check_.Stated(); }
  void Close();

  // The files read: the list, then the diffs applied to it in order; none
  // for standard input.
  const std::vector<std::string>& files() const { return files_; }
  // Whether the list is a week rebuilt from a history database.
  bool is_history() const { return list_.is_history(); }
  // Whether the file of this device and file number is one of those read
  // (standard input's own included), open or closed by now.
  bool HasRead(uint64_t device, uint64_t index) const;

 private:
  ListStatus Told(ListStatus status) const;
  ListStatus OpenChosen(const std::string& typed, bool before);

  std::string typed_;
  OpenedList list_;
  std::vector<std::string> files_;
  ListCrc check_;
  bool finished_ = false;
  ListCrcResult verdict_;  // once finished
};

}  // namespace list_input
