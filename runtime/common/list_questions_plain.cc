// The targets read the list as the file named and nothing more: opened as
// any file, nothing to read on past its end mark, and an empty report (no
// other files, no check, no words for a failure beyond their own messages);
// and they replace an information file whatever it held. The native
// edition's answers are runtime/native/native_lists.cc.
#include "runtime/common/text_layer.h"
#include "runtime/runtime.h"

void OpenListForReading(TextFile& file) {
  text_layer::Open(ThisEditionFiles(), file, Opening::kReading);
}
void OpenListBeforeForReading(TextFile& file) { OpenListForReading(file); }
void OpenListOfWeekForReading(TextFile& file, const ShortText&) { OpenListForReading(file); }
void FinishReading(TextFile& file) { text_layer::FinishReading(ThisEditionFiles(), file, nullptr); }
ListReport ReportOf(const TextFile&) { return ListReport{}; }
ShortText FailureReason(int) { return ShortText(); }
bool LeftAsItWas(const TextFile&) { return false; }
