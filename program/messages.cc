#include "program/messages.h"

#include "runtime/number_text.h"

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
};
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<int>(Message::kCount),
              "a text for every message, in the order of Message");

// Writes a name or a reason as the terminal should show it: a control byte
// (a line end in a file's name, an escape sequence) as its C escape, so that
// a message stays one line and cannot drive the terminal.
void WriteShown(TextFile& file, const ShortText& text) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 1; i <= text.Length(); ++i) {
    const auto byte = static_cast<unsigned char>(text.At(i));
    if (byte >= 0x20 && byte != 0x7F) {
      WriteChar(file, static_cast<char>(byte));
      continue;
    }
    WriteChar(file, '\\');
    switch (byte) {
      case '\n': WriteChar(file, 'n'); break;
      case '\r': WriteChar(file, 'r'); break;
      case '\t': WriteChar(file, 't'); break;
      default:
        WriteChar(file, 'x');
        WriteChar(file, kHex[byte >> 4]);
        WriteChar(file, kHex[byte & 15]);
    }
  }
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

void ShowListRead(const TextFile& list, const ShortText& subject, const ListCheck& check) {
  WriteText(StandardError, "grenlix: ");
  if (ListFileRead(list, 0).Empty()) WriteShown(StandardError, subject);
  for (int i = 0; !ListFileRead(list, i).Empty(); ++i) {
    if (i > 0) WriteText(StandardError, " + ");
    WriteShown(StandardError, ListFileRead(list, i));
  }
  if (check.year == 0) {
    WriteText(StandardError, ": undated");
  } else {
    WriteText(StandardError, ": dated ");
    WriteText(StandardError, Padded(static_cast<uint32_t>(check.year), 4));
    WriteChar(StandardError, '-');
    WriteText(StandardError, Padded(static_cast<uint32_t>(check.month), 2));
    WriteChar(StandardError, '-');
    WriteText(StandardError, Padded(static_cast<uint32_t>(check.day_of_month), 2));
  }
  if (check.day == 0) {
    WriteText(StandardError, ", no day number");
  } else {
    WriteText(StandardError, ", day number ");
    WriteText(StandardError, Padded(static_cast<uint32_t>(check.day), 3));
  }
  switch (check.verdict) {
    case ListCheck::kUnchecked: WriteText(StandardError, ", no CRC stated"); break;
    case ListCheck::kMatches:
      WriteText(StandardError, ", CRC ");
      WriteText(StandardError, Padded(check.stated, 5));
      WriteText(StandardError, " matches");
      break;
    case ListCheck::kMismatch:
      WriteText(StandardError, ", CRC does not match: header ");
      WriteText(StandardError, Padded(check.stated, 5));
      WriteText(StandardError, ", list ");
      WriteText(StandardError, Padded(check.computed, 5));
      break;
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
