// A test program for DOSBox, whose shell has no FIND: FIND "text" FILE as the
// weekly batch of the DOS manual uses it. It shows the file's name after a
// line of dashes and each line that holds the text, and ends with status 0
// when some line does, 1 when none does and 2 when the file cannot be read, as
// the FIND of DOS does. Only what the batch relies on is here: one text
// without blanks, in quotes, and one file.
#include "runtime/runtime.h"

namespace {

ShortText Unquoted(const ShortText& word) {
  std::string_view text = word.View();
  if (text.size() >= 2 && text[0] == '"' && text[text.size() - 1] == '"')
    text = text.substr(1, text.size() - 2);
  return ShortText(text);
}

bool Holds(std::string_view line, std::string_view text) {
  for (size_t at = 0; at + text.size() <= line.size(); ++at) {
    if (line.substr(at, text.size()) == text) return true;
  }
  return false;
}

[[noreturn]] void Find() {
  if (ArgumentCount() != 2) {
    WriteText(StandardOutput, "FIND: give \"text\" and one file");
    WriteLineEnd(StandardOutput);
    EndProgram(2);
  }
  const ShortText text = Unquoted(ArgumentWord(1));
  TextFile file;
  AssignName(file, ArgumentWord(2));
  SetIOCheck(false);
  OpenForReading(file);
  if (TakeIOResult() != 0) {
    WriteText(StandardOutput, "File not found - ");
    WriteText(StandardOutput, ArgumentWord(2));
    WriteLineEnd(StandardOutput);
    EndProgram(2);
  }
  WriteLineEnd(StandardOutput);
  WriteText(StandardOutput, "---------- ");
  WriteText(StandardOutput, ArgumentWord(2));
  WriteLineEnd(StandardOutput);
  bool found = false;
  while (!AtEnd(file)) {
    const ShortText line = ReadLine(file);
    if (TakeIOResult() != 0) EndProgram(2);
    if (!Holds(line.View(), text.View())) continue;
    found = true;
    WriteText(StandardOutput, line);
    WriteLineEnd(StandardOutput);
  }
  CloseFile(file);
  EndProgram(found ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  StartUp(argc, argv);
  Find();
}
