#include "list_input/list_input.h"

#include <memory>
#include <utility>

#include "list_input/newest_list.h"

namespace list_input {

ListStatus ListInput::Told(ListStatus status) const {
  // Standard input, and the name typed, are named as the user gave them; a
  // refusal keeps its subject, since it stands in the reason's place.
  if (status.subject == "-" || (status.subject == typed_ && !status.refusal()))
    status.subject.clear();
  return status;
}

ListStatus ListInput::Open(const std::string& typed) { return OpenChosen(typed, false); }

ListStatus ListInput::OpenBefore(const std::string& typed) { return OpenChosen(typed, true); }

ListStatus ListInput::OpenChosen(const std::string& typed, bool before) {
  Close();
  typed_ = typed;
  ChosenList chosen = before ? ChoosePreviousList(typed) : ChooseList(typed);
  if (!chosen.ok()) {
    ListFault fault = ListFault::kCannotOpen;
    if (chosen.fault == ListChoiceFault::kNoBaseList ||
        chosen.fault == ListChoiceFault::kChainTooLong)
      fault = ListFault::kDiffMismatch;
    if (chosen.fault == ListChoiceFault::kNoListBefore) fault = ListFault::kNoListBefore;
    ListStatus status(fault, chosen.system_error, chosen.reason);
    status.subject = chosen.subject;
    return Told(status);
  }
  ListStatus opened = list_.Open(chosen.path, chosen.diffs, std::move(chosen.opened), typed);
  if (!opened.ok()) return Told(opened);
  for (const std::string& file : list_.files())
    if (file != "-") files_.push_back(file);
  return ListStatus();
}

ListStatus ListInput::OpenWeek(const std::string& path, const std::string& date) {
  Close();
  typed_ = path;
  auto reader = std::make_unique<ListReader>();
  ListStatus opened = reader->Open(path, date);
  if (opened.ok() && !reader->is_history())
    opened = ListStatus(ListFault::kNotAList, 0, "not a history database: no week to read of it");
  if (!opened.ok()) return Told(opened);
  opened = list_.Open(path, {}, std::move(reader), path);
  if (!opened.ok()) return Told(opened);
  for (const std::string& file : list_.files())
    if (file != "-") files_.push_back(file);
  return ListStatus();
}

ListStatus ListInput::Read(void* buffer, size_t size, size_t* got) {
  ListStatus status = list_.Read(buffer, size, got);
  if (!status.ok()) return Told(status);
  check_.Feed(static_cast<const uint8_t*>(buffer), *got);
  return status;
}

ListStatus ListInput::Finish() {
  if (finished_) return ListStatus();
  finished_ = true;
  ListStatus status = Told(list_.Finish());
  verdict_ = check_.Finish();
  return status;
}

void ListInput::Close() {
  list_.Close();
  files_.clear();
  check_ = ListCrc();
  finished_ = false;
  verdict_ = ListCrcResult();
  typed_.clear();
}

bool ListInput::HasRead(uint64_t device, uint64_t index) const {
  for (const OpenedList::Identity& file : list_.identities())
    if (file.device == device && file.index == index) return true;
  return false;
}

}  // namespace list_input
