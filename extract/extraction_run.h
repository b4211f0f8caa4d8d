// What the steps of an extraction run share, inside extract/: the run's files
// and names, and the steps that the information file's lines and the network
// published in another format (the native edition) take alike.
#pragma once

#include "extract/record.h"
#include "extract/run_options.h"
#include "program/exit_status.h"
#include "program/messages.h"
#include "runtime/runtime.h"

// What the steps of a run share: its two files, the console and the names
// its messages give them.
struct Run {
  const RunOptions& options;
  const ShortText& nodelist_name;  // as given
  TextFile& nodelist;
  TextFile& information;
  TextFile& console;
  ShortText& input;
  const ShortText& output;
  bool output_is_standard;
};

// "2:? - Name" on the console, for a zone met under -z.
void WriteZoneEcho(TextFile& console, const ShortText& zone, const RecordFields& fields);

// Whether the run's zone echo goes to standard output (where the information
// file goes elsewhere) and standard output is a file that `list`, open, read:
// the native edition's, whose shell may open it there (">> NODELIST").
bool EchoesOntoList(const Run& run, const TextFile& list);

// The name a message gives a file: "-" as `standard_stream` says.
ShortText Subject(const ShortText& name, const char* standard_stream);

// The native edition's message on a failure of a list, from the list's
// report: about the file it concerns where that is not the name given, and
// a refusal in its own words. (The targets show theirs directly, so that
// their stack holds what it always did.)
void ShowListFailure(Message message, const ShortText& input, const TextFile& list);

// The name messages give the list once it is open: the last file read for
// it where the edition tells (a list found in a folder, the newest diff).
void TakeNameRead(const TextFile& nodelist, ShortText& input);

// A list read up to its end mark judged: read on to its end where the
// edition unwraps it (FinishReading), then JudgeFinishedList.
ExitStatus JudgeList(TextFile& list, const ShortText& list_name, const ShortText& input,
                     bool records_seen, const RunOptions& options);

// A list read to its very end (FinishReading done) judged: refused for
// holding no record (where the edition refuses such lists) or, with
// --strict, for its CRC (a warning without); --verbose tells what was read.
// kSuccess, also after a failed read, which the list's ReadFailed then
// tells; else the refusal's status, shown.
ExitStatus JudgeFinishedList(TextFile& list, const ShortText& list_name, const ShortText& input,
                             bool records_seen, const RunOptions& options);

// Whether the run stopped short: `list` (the nodelist, or the list OLD)
// failed to be read, or the information file or the console to be written.
bool Stopped(const Run& run, const TextFile& list);

// Ends a run before its conclusion: both files closed, the information file
// dropped.
void DropRun(Run& run);

// The network in a format of its own, or the changes from another list,
// instead of the information file's lines: the native edition's
// (extract/published_run.cc). The targets' command line asks for neither
// (extract/published_run_none.cc). Reads the list to its very end and
// returns kSuccess for the conclusion to judge and commit, or ends the run
// itself (DropRun) with its status.
ExitStatus PublishRecords(Run& run, bool& records_seen);
