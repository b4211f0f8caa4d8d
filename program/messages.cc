#include "program/messages.h"

#include "runtime/number_text.h"
#include "runtime/shown_text.h"

namespace {

struct MessageTexts {
  const char* console;  // the targets' line; with the subject after it where `names_subject`
  bool names_subject;
  const char* diagnostic;  // the native edition's, after the subject
};

// Indexed by Message. Messages that only the native edition meets have no
// console line.
constexpr MessageTexts kTexts[] = {
    {"Illegal command line parameter: ", true, "unknown option (grenlix --help lists them)"},
    {"Illegal command line parameter: ", true,
     "one file name too many: give the nodelist and the information file"},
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
    {nullptr, false, ""},
    {"Could not write output file", false, "cannot write to standard output"},
    {nullptr, false, "unknown format: give text, json, csv or html"},
    {nullptr, false, "unchanged: it holds what the list gives, and is left as it was"},
    {nullptr, false, "needs a value, in the next word or after \"=\" (grenlix --help)"},
    {nullptr, false, "warning"},
    {nullptr, false, ""},
    {nullptr, false, "a history database is a file: give its name, not standard output"},
    {nullptr, false, "states no date in its first line: a week is recorded by its date"},
    {nullptr, false, "week recorded"},
    {nullptr, false, "unchanged, the week recorded already"},
    {nullptr, false, "warning"},
    {nullptr, false,
     "warning: node lines with problems not named one by one (published as they stand)"},
    {nullptr, false, "no node found: nothing written"},
    {"Illegal command line parameter: ", true,
     "cannot be given with --changes: a search shows nodes, not what changed"},
    {nullptr, false, "is a file the list to compare with was read from, which is never written"},
};
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<int>(Message::kCount),
              "a text for every message, in the order of Message");

// Writes a name or a reason as the terminal should show it
// (runtime/shown_text.h): a control (a line end in a file's name, an escape
// sequence, U+202E) as an escape, so that a message stays one line and cannot
// drive the terminal.
void WriteShown(TextFile& file, const ShortText& text, ShownBytes kind = ShownBytes::kName) {
  struct {
    TextFile& file;
    void Append(char c) { WriteChar(file, c); }
  } shown{file};
  AppendShown(shown, text.View(), kind);
}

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
    WriteShown(StandardError, subject);
    WriteText(StandardError, ": ");
  }
  WriteText(StandardError, texts.diagnostic);
  if (!detail.Empty()) {
    if (texts.diagnostic[0] != '\0') WriteText(StandardError, ": ");
    WriteShown(StandardError, detail);
  }
  EndConsoleLine(StandardError);
}

namespace {

ShortText Padded(uint32_t value, int digits) {
  ShortText text;
  AppendDecimal(text, value, digits);
  return text;
}

}  // namespace

void ShowListRead(const ListReport& report, const ShortText& subject) {
  WriteText(StandardError, "grenlix: ");
  if (report.file_count == 0) WriteShown(StandardError, subject);
  for (int i = 0; i < report.file_count; ++i) {
    if (i > 0) WriteText(StandardError, " + ");
    WriteShown(StandardError, ShortText(report.files[i]));
  }
  if (report.year == 0) {
    WriteText(StandardError, ": undated");
  } else {
    WriteText(StandardError, ": dated ");
    WriteText(StandardError, Padded(static_cast<uint32_t>(report.year), 4));
    WriteChar(StandardError, '-');
    WriteText(StandardError, Padded(static_cast<uint32_t>(report.month), 2));
    WriteChar(StandardError, '-');
    WriteText(StandardError, Padded(static_cast<uint32_t>(report.day), 2));
  }
  if (report.day_number == 0) {
    WriteText(StandardError, ", no day number");
  } else {
    WriteText(StandardError, ", day number ");
    WriteText(StandardError, Padded(static_cast<uint32_t>(report.day_number), 3));
  }
  switch (report.verdict) {
    case CrcVerdict::kUnchecked: WriteText(StandardError, ", no CRC stated"); break;
    case CrcVerdict::kMatches:
      WriteText(StandardError, ", CRC ");
      WriteText(StandardError, Padded(report.stated, 5));
      WriteText(StandardError, " matches");
      break;
    case CrcVerdict::kMismatch:
      WriteText(StandardError, ", CRC does not match: header ");
      WriteText(StandardError, Padded(report.stated, 5));
      WriteText(StandardError, ", list ");
      WriteText(StandardError, Padded(report.computed, 5));
      break;
  }
  EndConsoleLine(StandardError);
}

void WriteConsoleText(TextFile& file, const ShortText& text) {
  if (ThisEdition().unix_console) {
    WriteShown(file, text, ShownBytes::kListText);
  } else {
    WriteText(file, text);
  }
}

void EndConsoleLine(TextFile& file) {
  if (ThisEdition().unix_console) {
    WriteChar(file, '\n');
  } else {
    WriteLineEnd(file);
  }
}
