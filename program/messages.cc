#include "program/messages.h"

namespace {

struct MessageTexts {
  const char* console;     // the targets' line; with the subject after it where `names_subject`
  bool names_subject;
  const char* diagnostic;  // this host's, after the subject
};

// Indexed by Message. Messages that only the native edition meets have no
// console line.
constexpr MessageTexts kTexts[] = {
    {"Illegal command line parameter: ", true, "unknown option (grenlix --help lists them)"},
    {"Illegal command line parameter: ", true, "one file name too many: give the nodelist and the information file"},
    {nullptr, false, "file name too long"},
    {"You must specify two file names!", false,
     "two file names are needed: the nodelist and the information file (grenlix --help)"},
    {"Could not locate input file", false, "cannot open the nodelist"},
    {"Could not read input file", false, "cannot read the nodelist"},
    {nullptr, false, "holds no Zone, Region or Host line: not a nodelist"},
    {nullptr, false, "warning: the list's CRC does not match its header"},
    {nullptr, false, "refused: the list's CRC does not match its header"},
    {"Output file already exists", false, "exists already (-o replaces it)"},
    {"Could not create output file", false, "is the nodelist itself"},
    {"Could not create output file", false, "cannot create the information file"},
    {"Could not write output file", false, "cannot write the information file"},
    {"Error: This is a point list!", false, "is a point list, not a nodelist"},
};

}  // namespace

void ShowMessage(Message message, const ShortText& subject, const ShortText& detail) {
  const MessageTexts& texts = kTexts[static_cast<int>(message)];
  if (!ThisEdition().unix_console) {
    if (texts.console == nullptr) return;
    WriteText(StandardOutput, texts.console);
    if (texts.names_subject) WriteText(StandardOutput, subject);
    WriteLineEnd(StandardOutput);
    return;
  }
  WriteText(StandardError, "grenlix: ");
  if (!subject.Empty()) {
    WriteText(StandardError, subject);
    WriteText(StandardError, ": ");
  }
  WriteText(StandardError, texts.diagnostic);
  if (!detail.Empty()) {
    WriteText(StandardError, ": ");
    WriteText(StandardError, detail);
  }
  EndConsoleLine(StandardError);
}

void EndConsoleLine(TextFile& file) {
  if (ThisEdition().unix_console) {
    WriteChar(file, '\n');
  } else {
    WriteLineEnd(file);
  }
}
