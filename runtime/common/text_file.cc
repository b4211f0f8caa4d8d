// The runtime interface's text-file operations, handed to the one text layer
// together with the files of the edition this deliverable was built for.
// Opening a list and reading it to its end are each edition's own: the
// native edition's in runtime/native/native_lists.cc, the targets' in
// runtime/common/list_questions_plain.cc.
#include "runtime/common/text_layer.h"
#include "runtime/runtime.h"

TextFile StandardInput;
TextFile StandardOutput;
TextFile StandardError;

void AssignName(TextFile& file, const ShortText& name) {
  text_layer::AssignName(ThisEditionFiles(), file, name);
}
void OpenForReading(TextFile& file) {
  text_layer::Open(ThisEditionFiles(), file, Opening::kReading);
}
void CreateForWriting(TextFile& file) {
  text_layer::Open(ThisEditionFiles(), file, Opening::kCreating);
}
void CreateNewForWriting(TextFile& file) {
  text_layer::Open(ThisEditionFiles(), file, Opening::kCreatingNew);
}
ShortText ReadLine(TextFile& file) { return text_layer::ReadLine(ThisEditionFiles(), file); }
void ReadWholeLine(TextFile& file, LinePieces take, void* context) {
  text_layer::ReadWholeLine(ThisEditionFiles(), file, take, context);
}
uint32_t ReadBufferedLines(TextFile& file, BufferedLine take, void* context) {
  return text_layer::ReadBufferedLines(ThisEditionFiles(), file, take, context);
}
bool SkipLinesUnless(TextFile& file, const LineStarts& starts) {
  return text_layer::SkipLinesUnless(ThisEditionFiles(), file, starts);
}
bool AtEnd(TextFile& file) { return text_layer::AtEnd(ThisEditionFiles(), file); }
void WriteText(TextFile& file, const ShortText& text) {
  text_layer::Write(ThisEditionFiles(), file, text.Data(), static_cast<uint32_t>(text.Length()));
}
void WriteChar(TextFile& file, char c) { text_layer::Write(ThisEditionFiles(), file, &c, 1); }
void WriteLineEnd(TextFile& file) { text_layer::WriteLineEnd(ThisEditionFiles(), file); }
void CommitFile(TextFile& file) { text_layer::Commit(ThisEditionFiles(), file); }
void CloseFile(TextFile& file) { text_layer::Close(ThisEditionFiles(), file); }
void EraseFile(TextFile& file) { text_layer::Erase(ThisEditionFiles(), file); }

bool IsSameFile(const TextFile& open_file, const TextFile& named) {
  return text_layer::SameFile(ThisEditionFiles(), open_file, named);
}

int TakeIOResult() { return text_layer::TakeResult(); }

void SetIOCheck(bool on) { text_layer::SetIOCheck(on); }
