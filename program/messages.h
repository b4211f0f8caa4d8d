// The program's messages, each in the two forms the editions show: the
// targets' console line on standard output ("Could not locate input file"),
// and the native edition's diagnostic on standard error, naming the file concerned
// ("grenlix: nodelist.233: cannot open the nodelist: no such file or
// directory").
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

enum class Message : uint8_t {
  kUnknownOption,
  kThirdName,
  kNameTooLong,
  kTwoNamesNeeded,
  kCannotOpenInput,
  kCannotReadInput,
  kNotANodelist,
  kListCheckWarning,
  kListCheckRefusal,
  kOutputExists,
  kOutputIsInput,
  kCannotCreateOutput,
  kCannotWriteOutput,
  kPointList,
  kListRefused,  // the detail is the whole reason
  kCannotWriteConsole,
  kUnknownFormat,
  kLeftAsItWas,
  kValueMissing,    // an option that takes a value, last on the line
  kChangesWarning,  // the detail is the warning about the list OLD
  // The history database (--history); the detail of kHistoryRefused is the
  // whole reason.
  kHistoryRefused,
  kHistoryNotAFile,
  kListUndated,
  kWeekRecorded,
  kWeekRecordedAlready,
  kNodeLineWarning,  // the detail: "line 12: " and the problem
  kMoreNodeLineWarnings,
  kNothingFound,
  kFindWithChanges,  // the subject: the --find word
  kOutputIsOldList,  // a file read for the list that --changes compares with
  kCount,            // not a message: how many there are, for the table of their texts
};

// One message line about `subject` (the word, or the file's name as given),
// with `detail` (a failure's reason, or figures) where the edition shows it.
void ShowMessage(Message message, const ShortText& subject = ShortText(),
                 const ShortText& detail = ShortText());

// Writes a list's text (a zone's number and name) to the console as the
// edition shows it: this system's console with its controls escaped, as a
// message shows a name (its CP437 letters kept); the targets' as it is.
void WriteConsoleText(TextFile& file, const ShortText& text);

// Ends a line of console text as the edition's console does.
void EndConsoleLine(TextFile& file);

// The native edition's line on a list read to its end, from its report: the
// files read (the list, then the diffs applied to it, or `subject` when the
// report names none), the date and day number its first line states, and
// the verdict on its CRC.
void ShowListRead(const ListReport& report, const ShortText& subject);
