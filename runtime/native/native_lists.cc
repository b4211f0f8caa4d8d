// The native edition's lists: each opened through the list input's door
// (list_input/list_input.h) in a slot of its own, the file's handle naming
// the slot. OpenListForReading, FinishReading and ReportOf are the runtime
// interface's, with OpenListBeforeForReading and OpenListOfWeekForReading
// (runtime/runtime.h; the targets' in runtime/common/list_questions_plain.cc),
// made over the text layer with this edition's own steps
// (text_layer::OpenOwnWay, the read on past the end mark), which its platform
// table does not hold; the table's read, close and same-file calls reach a
// list here (native_lists.h).
//
// A slot belongs to the file record that last opened a list in it, and
// keeps the list's last failure past its closing, so that the report tells
// why a list failed after the run has closed it. A failure's code in the
// text layer is the errno the system gave, or EIO: the report, not the
// code, says what happened.
#include "runtime/native/native_lists.h"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "list_input/list_input.h"
#include "runtime/common/text_layer.h"
#include "runtime/runtime.h"

namespace {

// A list's handle lies above every descriptor of the system.
constexpr intptr_t kFirstListHandle = intptr_t{1} << 24;

struct ListSlot {
  const TextFile* file = nullptr;  // the record that opened a list here last
  bool open = false;
  bool before = false;  // the list before the one the name means
  std::string week;     // the week of a history database, YYYY-MM-DD; empty: none asked
  list_input::ListInput input;
  std::vector<const char*> names;  // of input.files(), for the report
  list_input::ListStatus failure;
};
// Never fewer: a handle names its slot by its place.
std::vector<std::unique_ptr<ListSlot>> slots;

ListSlot* OpenSlot(intptr_t handle) {
  const intptr_t index = handle - kFirstListHandle;
  if (index < 0 || static_cast<size_t>(index) >= slots.size()) return nullptr;
  ListSlot* slot = slots[static_cast<size_t>(index)].get();
  return slot->open ? slot : nullptr;
}

const ListSlot* SlotOf(const TextFile& file) {
  for (const std::unique_ptr<ListSlot>& slot : slots)
    if (slot->file == &file) return slot.get();
  return nullptr;
}

// The record's own slot (the text layer closes a list it still has open
// before the opening), else one that no list holds, else a new one.
ListSlot& SlotFor(const TextFile& file) {
  ListSlot* free = nullptr;
  for (const std::unique_ptr<ListSlot>& slot : slots) {
    if (slot->file == &file) return *slot;
    if (!slot->open && free == nullptr) free = slot.get();
  }
  if (free == nullptr) {
    slots.push_back(std::make_unique<ListSlot>());
    free = slots.back().get();
  }
  free->file = &file;
  return *free;
}

intptr_t HandleOf(const ListSlot& slot) {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].get() == &slot) return kFirstListHandle + static_cast<intptr_t>(i);
  return 0;
}

int Failed(ListSlot& slot, list_input::ListStatus status) {
  const int code = status.system_error != 0 ? status.system_error : EIO;
  slot.failure = std::move(status);
  return code;
}

int OpenList(void* context, const char* name, intptr_t* handle) {
  ListSlot& slot = *static_cast<ListSlot*>(context);
  slot.failure = list_input::ListStatus();
  list_input::ListStatus status = slot.before          ? slot.input.OpenBefore(name)
                                  : !slot.week.empty() ? slot.input.OpenWeek(name, slot.week)
                                                       : slot.input.Open(name);
  if (!status.ok()) return Failed(slot, std::move(status));
  slot.open = true;
  slot.names.clear();
  for (const std::string& file : slot.input.files()) slot.names.push_back(file.c_str());
  *handle = HandleOf(slot);
  return 0;
}

int ReadOn(intptr_t handle) {
  ListSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return 0;
  list_input::ListStatus status = slot->input.Finish();
  return status.ok() ? 0 : Failed(*slot, std::move(status));
}

}  // namespace

void OpenListForReading(TextFile& file) {
  ListSlot& slot = SlotFor(file);
  slot.before = false;
  slot.week.clear();
  text_layer::OpenOwnWay(NativeFiles(), file, OwnOpening{OpenList, &slot});
}

void OpenListBeforeForReading(TextFile& file) {
  ListSlot& slot = SlotFor(file);
  slot.before = true;
  slot.week.clear();
  text_layer::OpenOwnWay(NativeFiles(), file, OwnOpening{OpenList, &slot});
}

void OpenListOfWeekForReading(TextFile& file, const ShortText& date) {
  ListSlot& slot = SlotFor(file);
  slot.before = false;
  slot.week = std::string(date.View());
  text_layer::OpenOwnWay(NativeFiles(), file, OwnOpening{OpenList, &slot});
}

void FinishReading(TextFile& file) { text_layer::FinishReading(NativeFiles(), file, ReadOn); }

ListReport ReportOf(const TextFile& list) {
  ListReport report;
  const ListSlot* slot = SlotOf(list);
  if (slot == nullptr) return report;
  if (slot->open) {
    report.files = slot->names.data();
    report.file_count = static_cast<int>(slot->names.size());
    const list_input::ListCrcResult check = slot->input.Check();
    report.day_number = check.day;
    report.year = check.date.year;
    report.month = check.date.month;
    report.day = check.date.day;
    report.verdict = check.verdict;
    report.stated = check.stated_crc;
    report.computed = check.computed_crc;
    report.history = slot->input.is_history();
  }
  if (!slot->failure.ok()) {
    report.failure =
        slot->failure.refusal() ? ListReport::Failure::kRefused : ListReport::Failure::kFailed;
    report.subject = slot->failure.subject.c_str();
    report.reason = slot->failure.reason.c_str();
  }
  return report;
}

namespace native_lists {

bool IsList(intptr_t handle) { return OpenSlot(handle) != nullptr; }

int Read(intptr_t handle, uint8_t* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  ListSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return EBADF;
  size_t read = 0;
  list_input::ListStatus status = slot->input.Read(buffer, size, &read);
  if (!status.ok()) return Failed(*slot, std::move(status));
  *got = static_cast<uint32_t>(read);
  return 0;
}

void Close(intptr_t handle) {
  ListSlot* slot = OpenSlot(handle);
  if (slot == nullptr) return;
  slot->input.Close();
  slot->names.clear();
  slot->open = false;
}

bool HasRead(intptr_t handle, uint64_t device, uint64_t index) {
  const ListSlot* slot = OpenSlot(handle);
  return slot != nullptr && slot->input.HasRead(device, index);
}

bool AnyHasRead(uint64_t device, uint64_t index) {
  for (const std::unique_ptr<ListSlot>& slot : slots)
    if (slot->open && slot->input.HasRead(device, index)) return true;
  return false;
}

void CloseAll() {
  for (const std::unique_ptr<ListSlot>& slot : slots) slot->input.Close();
  slots.clear();
}

}  // namespace native_lists
