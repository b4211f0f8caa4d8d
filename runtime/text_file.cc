// The runtime interface's text-file operations, handed to the one text-file
// layer together with the target this deliverable was built for.
#include "runtime/runtime.h"
#include "runtime/text_engine.h"

TextFile StandardInput;
TextFile StandardOutput;

void AssignName(TextFile& file, const ShortText& name) { textio::AssignName(ThisTarget(), file, name); }
void OpenForReading(TextFile& file) { textio::Open(ThisTarget(), file, FileState::kReading); }
void CreateForWriting(TextFile& file) { textio::Open(ThisTarget(), file, FileState::kWriting); }
void CreateNewForWriting(TextFile& file) {
  textio::Open(ThisTarget(), file, FileState::kWriting, ExistingFile::kKept);
}
ShortText ReadLine(TextFile& file) { return textio::ReadLine(ThisTarget(), file); }
bool AtEnd(TextFile& file) { return textio::AtEnd(ThisTarget(), file); }
void WriteText(TextFile& file, const ShortText& text) {
  textio::Write(ThisTarget(), file, text.Data(), static_cast<uint32_t>(text.Length()));
}
void WriteChar(TextFile& file, char c) { textio::Write(ThisTarget(), file, &c, 1); }
void WriteLineEnd(TextFile& file) { textio::WriteLineEnd(ThisTarget(), file); }
void CommitFile(TextFile& file) { textio::Commit(ThisTarget(), file); }
void CloseFile(TextFile& file) { textio::Close(ThisTarget(), file); }
void EraseFile(TextFile& file) { textio::Erase(ThisTarget(), file); }

bool IsSameFile(const TextFile& open_file, const TextFile& named) {
  return textio::SameFile(ThisTarget(), open_file, named);
}

int TakeIOResult() { return textio::TakeResult(); }
void SetIOCheck(bool on) { textio::SetIOCheck(on); }
