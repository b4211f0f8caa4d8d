#include "driver/driver.h"

#include "extract/extract.h"
#include "runtime/exit_status.h"
#include "runtime/runtime.h"

namespace {

const char* const kUsageLines[] = {
    "grenLIX v1.10 - Extracts information from a nodelist",
    "Copyright (C) 2026 the GRENLIX developers",
    "",
    "GRENLIX [drive:][directory]filename1 [drive:][directory]filename2 [/Z|/R] [/O]",
    "  [drive:][directory]filename1",
    "      The node list to be examined",
    "  [drive:][directory]filename2",
    "      The information file to be written",
    "  /Z  Only extract zones",
    "  /R  Only extract zones and regions",
    "  /O  Overwrite existing list file",
};

[[noreturn]] void RejectParameter(const ShortText& word) {
  WriteText(StandardOutput, "Illegal command line parameter: ");
  WriteText(StandardOutput, word);
  WriteLineEnd(StandardOutput);
  EndProgram(kIllegalParameter);
}

}  // namespace

void ShowUsage() {
  for (const char* line : kUsageLines) {
    WriteText(StandardOutput, line);
    WriteLineEnd(StandardOutput);
    CheckIO();
  }
  EndProgram(kSuccess);
}

void RunDriver() {
  if (ArgumentWord(1) == ShortText("/?")) ShowUsage();

  bool extract_regions = true;
  bool extract_hosts = true;
  bool overwrite_output = false;
  ShortText names[2];
  int names_taken = 0;

  const int count = ArgumentCount();
  for (int i = 1; i <= count; ++i) {
    ShortText word = ArgumentWord(i);
    if (word.Empty() || word.At(1) != '/') {
      if (names_taken == 2) RejectParameter(word);
      names[names_taken++] = word;
      continue;
    }
    // Only the second character counts; a lone "/" has none and is illegal.
    char letter = word.Length() >= 2 ? UpperCase(word.At(2)) : '\0';
    switch (letter) {
      case 'Z':
        extract_regions = false;
        extract_hosts = false;
        break;
      case 'R':
        extract_regions = true;
        extract_hosts = false;
        break;
      case 'O':
        overwrite_output = true;
        break;
      default:
        RejectParameter(word);
    }
  }

  if (names_taken < 2) {
    WriteText(StandardOutput, "You must specify two file names!");
    WriteLineEnd(StandardOutput);
    EndProgram(kMissingFileNames);
  }
  ExtractInformation(names[0], names[1], extract_regions, extract_hosts, overwrite_output);
  EndProgram(kSuccess);
}
