// The extraction run, in three steps that each return the run's status:
// OpenFiles opens the list (OpenListForReading: the native edition's list
// input finds, unwraps and patches it) and creates the information file;
// CopyRecords writes its lines (or PublishRecords, extract/published_run.cc,
// another format), each reading the list to its very end; Conclude judges the
// list (JudgeFinishedList: no records, the CRC, from the list's report,
// ReportOf), commits the console and the information file, and erases the
// file on any failure, which a list's report names. The file takes its name
// only at CommitFile, which every edition makes one step
// (runtime/dos/dos_pending_files.h, host/host_replacement.cc,
// runtime/win32/replacing_files.h), and while the list is still open, so that
// the list is never the file replaced.
// A failed read or write (a full disk: runtime/common/text_layer.cc) is told by the
// file's ReadFailed or WriteFailed, never by an exception, and ends the loop.
#include "extract/extract.h"

#include "extract/extraction_run.h"
#include "extract/record.h"
#include "program/exit_status.h"
#include "program/messages.h"
#include "runtime/number_text.h"
#include "runtime/runtime.h"

namespace {

// The texts of the information file's lines, made once: a text made from a
// C string at each use would cost a copy for every line written.
const ShortText kZoneLabel("Zone     ");
const ShortText kRegionLabel("  Region ");
const ShortText kHostLabel("    Host ");
const ShortText kDash(" - ");
const ShortText kOpenBracket(" [");

// "<label><zone>:<number> - <name> [<location>]", or for a Zone line
// "<label><zone> - <name> [<location>]".
void WriteInformationLine(TextFile& out, const ShortText& label, const ShortText& zone,
                          const ShortText* number, const RecordFields& fields) {
  WriteText(out, label);
  WriteText(out, zone);
  if (number != nullptr) {
    WriteChar(out, ':');
    WriteText(out, *number);
  }
  WriteText(out, kDash);
  WriteText(out, UnderscoresToSpaces(fields.Name));
  WriteText(out, kOpenBracket);
  WriteText(out, UnderscoresToSpaces(fields.Location));
  WriteChar(out, ']');
  WriteLineEnd(out);
}

// "header 12345, list 00587": five digits each, as a header states its CRC
// and as --verbose shows it.
ShortText CheckFigures(const ListReport& report) {
  ShortText figures("header ");
  AppendDecimal(figures, report.stated, 5);
  AppendText(figures, ", list ");
  AppendDecimal(figures, report.computed, 5);
  return figures;
}

// Opens the list and makes the information file. A refusal is shown here,
// with the files closed as its case needs, and returned as the run's status.
ExitStatus OpenFiles(Run& run, const ShortText& information_name) {
  AssignName(run.nodelist, run.nodelist_name);
  OpenListForReading(run.nodelist);
  if (int code = TakeIOResult(); code != 0) {
    if (ThisEdition().unix_console) {
      ShowListFailure(Message::kCannotOpenInput, run.input, run.nodelist);
    } else {
      ShowMessage(Message::kCannotOpenInput, run.input, FailureReason(code));
    }
    return kCannotReadInput;
  }
  TakeNameRead(run.nodelist, run.input);

  AssignName(run.information, information_name);
  if (!run.options.overwrite_output && !run.output_is_standard) {
    OpenForReading(run.information);
    if (TakeIOResult() == 0) {
      ShowMessage(Message::kOutputExists, run.output);
      CloseFile(run.nodelist);
      CloseFile(run.information);
      return kOutputExists;
    }
  }

  // Creating the nodelist's own file would empty it before it is read, and
  // standard output opened on it would have the list added to itself (also
  // the zone echo, which goes there when the information file does not). Without
  // overwriting, the name must still be free: a file that appeared since the
  // test above is kept.
  if (EchoesOntoList(run, run.nodelist)) {
    ShowMessage(Message::kOutputIsInput, ShortText("standard output"));
    CloseFile(run.nodelist);
    return kCannotWriteOutput;
  }
  const bool same_file = IsSameFile(run.nodelist, run.information);
  int created = 0;
  if (!same_file) {
    if (run.options.overwrite_output) {
      CreateForWriting(run.information);
    } else {
      CreateNewForWriting(run.information);
    }
    created = TakeIOResult();
  }
  if (same_file || created != 0) {
    if (created == kNameTaken) {
      ShowMessage(Message::kOutputExists, run.output);
    } else {
      ShowMessage(same_file ? Message::kOutputIsInput : Message::kCannotCreateOutput, run.output,
                  FailureReason(created));
    }
    CloseFile(run.nodelist);
    return created == kNameTaken ? kOutputExists : kCannotWriteOutput;
  }
  return kSuccess;
}

// Writes the information file's lines for the list's records, up to the list's
// end or the first failed read or write; a list read to its end mark is then
// read on to its very end (FinishReading). A point list is refused at once: its
// files are closed, the information file erased, and kPointList returned.
ExitStatus CopyRecords(Run& run, bool& records_seen) {
  const RunOptions& options = run.options;
  TextFile& nodelist = run.nodelist;
  TextFile& information = run.information;
  TextFile& console = run.console;
  ShortText current_zone;
  // A failed write ends the loop as a failed read does, on every edition.
  // The loop is the program's hot path: the lines that cannot begin with
  // Host, Region, Zone or Boss (in either case), by their first three bytes,
  // are passed over by looking for their ends only.
  static constexpr LineStarts kRecordStarts = LineStarts::OfWords("HOST REGION ZONE BOSS");
  while (!AtEnd(nodelist) && !information.WriteFailed() && !console.WriteFailed()) {
    if (!SkipLinesUnless(nodelist, kRecordStarts)) break;
    ShortText line = ReadLine(nodelist);
    switch (KindOfRecord(line)) {
      case RecordKind::kHost:
        records_seen = true;
        if (options.extract_hosts) {
          RecordFields fields = CutRecordFields(line, 4);
          WriteInformationLine(information, kHostLabel, current_zone, &fields.Number, fields);
        }
        break;
      case RecordKind::kRegion:
        records_seen = true;
        if (options.extract_regions) {
          RecordFields fields = CutRecordFields(line, 6);
          WriteInformationLine(information, kRegionLabel, current_zone, &fields.Number, fields);
        }
        break;
      case RecordKind::kZone: {
        records_seen = true;
        RecordFields fields = CutRecordFields(line, 4);
        current_zone = fields.Number;
        WriteInformationLine(information, kZoneLabel, current_zone, nullptr, fields);
        if (options.EchoesZones()) WriteZoneEcho(console, current_zone, fields);
        break;
      }
      case RecordKind::kBoss:
        // A read that failed within the Boss line itself, after its keyword,
        // must not keep the message from being written (DOS and OS/2 skip
        // writes while a failure code waits).
        TakeIOResult();
        ShowMessage(Message::kPointList, run.input);
        DropRun(run);
        return kPointList;
      case RecordKind::kOther: break;
    }
  }
  if (!Stopped(run, nodelist)) FinishReading(nodelist);
  return kSuccess;
}

// Refuses the list or commits the information file, closes both files, and on
// any failure erases the information file and shows why: the run's status.
ExitStatus Conclude(Run& run, bool records_seen) {
  TextFile& nodelist = run.nodelist;
  TextFile& information = run.information;
  TextFile& console = run.console;
  const ShortText& input = run.input;
  // A list refused for what it holds: none of the records a nodelist opens
  // with, or (where asked) a CRC that does not match its header. Only a list
  // read to its end is judged: where a write failed first, the CRC of the
  // bytes read so far says nothing of the list, and the run fails for the write.
  ExitStatus refused = kSuccess;
  if (!Stopped(run, nodelist))
    refused = JudgeFinishedList(nodelist, run.nodelist_name, input, records_seen, run.options);

  // The information file takes its name only once everything has been read
  // and written, the console's text included, and while the nodelist is still
  // open, so that the nodelist can never be the file it replaces.
  int committed = -1;
  bool unchanged = false;
  if (refused == kSuccess && !Stopped(run, nodelist)) {
    CommitFile(console);
    if (!console.WriteFailed()) {
      CommitFile(information);
      committed = TakeIOResult();
      unchanged = committed == 0 && LeftAsItWas(information);
    }
  }
  CloseFile(nodelist);
  CloseFile(information);
  // A run that lost input or output drops its file; the failure codes are
  // taken so that the message can be written.
  TakeIOResult();
  if (committed == 0) {
    if (unchanged && run.options.verbose) ShowMessage(Message::kLeftAsItWas, run.output);
    return unchanged && run.options.unchanged_status ? kUnchanged : kSuccess;
  }
  EraseFile(information);
  TakeIOResult();
  if (refused != kSuccess) return refused;
  if (nodelist.ReadFailed()) {
    if (ThisEdition().unix_console) {
      ShowListFailure(Message::kCannotReadInput, input, nodelist);
    } else {
      ShowMessage(Message::kCannotReadInput, input, FailureReason(nodelist.FailureCode()));
    }
    return kCannotReadInput;
  }
  if (committed == kNameTaken) {
    ShowMessage(Message::kOutputExists, run.output);
    return kOutputExists;
  }
  if (!information.WriteFailed() && console.WriteFailed() && committed <= 0) {
    ShowMessage(Message::kCannotWriteConsole, ShortText(), FailureReason(console.FailureCode()));
    return kCannotWriteOutput;
  }
  ShowMessage(Message::kCannotWriteOutput, run.output,
              FailureReason(committed > 0 ? committed : information.FailureCode()));
  return kCannotWriteOutput;
}

}  // namespace

void WriteZoneEcho(TextFile& console, const ShortText& zone, const RecordFields& fields) {
  WriteConsoleText(console, zone);
  WriteText(console, ":? - ");
  WriteConsoleText(console, UnderscoresToSpaces(fields.Name));
  EndConsoleLine(console);
}

bool EchoesOntoList(const Run& run, const TextFile& list) {
  if (!ThisEdition().unix_command_line || run.output_is_standard || !run.options.EchoesZones())
    return false;
  TextFile standard_output;
  AssignName(standard_output, ShortText("-"));
  return IsSameFile(list, standard_output);
}

// "-" names standard input or output where the edition has Unix habits.
bool IsStandardStream(const ShortText& name) {
  return ThisEdition().unix_command_line && name == ShortText("-");
}

// The name a message gives a file.
ShortText Subject(const ShortText& name, const char* standard_stream) {
  return IsStandardStream(name) ? ShortText(standard_stream) : name;
}

// The native edition's message on a failure of a list: about the file it concerns
// where that is not the name given, and a refusal in its own words. (The
// targets show theirs directly, so that their stack holds what it always
// did.)
void ShowListFailure(Message message, const ShortText& input, const TextFile& list) {
  const ListReport report = ReportOf(list);
  const ShortText subject(report.subject);
  ShowMessage(report.failure == ListReport::Failure::kRefused ? Message::kListRefused : message,
              subject.Empty() ? input : subject, ShortText(report.reason));
}

// The name messages give the list once it is open: the last file read for
// it where the edition tells (a list found in a folder, the newest diff).
void TakeNameRead(const TextFile& nodelist, ShortText& input) {
  const ListReport report = ReportOf(nodelist);
  if (report.file_count > 0) input = ShortText(report.files[report.file_count - 1]);
}

ExitStatus JudgeList(TextFile& list, const ShortText& list_name, const ShortText& input,
                     bool records_seen, const RunOptions& options) {
  FinishReading(list);
  return JudgeFinishedList(list, list_name, input, records_seen, options);
}

ExitStatus JudgeFinishedList(TextFile& list, const ShortText& list_name, const ShortText& input,
                             bool records_seen, const RunOptions& options) {
  if (list.ReadFailed()) return kSuccess;  // a failed read, told as one
  const ListReport report = ReportOf(list);
  // --verbose: the files read, the list's date, day number and CRC verdict.
  if (options.verbose) ShowListRead(report, Subject(list_name, "standard input"));
  if (!records_seen && ThisEdition().refuses_lists_without_records) {
    ShowMessage(Message::kNotANodelist, input);
    return kCannotReadInput;
  }
  if (report.verdict != CrcVerdict::kMismatch || options.ignore_crc) return kSuccess;
  // A list cut short passes its lines but not its CRC: never unseen, also
  // under --quiet.
  if (options.strict_check) {
    ShowMessage(Message::kListCheckRefusal, input, CheckFigures(report));
    return kListCheckFailed;
  }
  ShowMessage(Message::kListCheckWarning, input, CheckFigures(report));
  return kSuccess;
}

bool Stopped(const Run& run, const TextFile& list) {
  return list.ReadFailed() || run.information.WriteFailed() || run.console.WriteFailed();
}

void DropRun(Run& run) {
  CloseFile(run.nodelist);
  CloseFile(run.information);
  EraseFile(run.information);
}

void ExtractInformation(const ShortText& nodelist_name, const ShortText& information_name,
                        RunOptions options) {
  TextFile nodelist;
  TextFile information;
  SetIOCheck(false);
  ShortText input = Subject(nodelist_name, "standard input");
  const ShortText output = Subject(information_name, "standard output");
  // The zone echo goes to the console, which is standard error where the
  // information file itself goes to standard output.
  const bool output_is_standard = IsStandardStream(information_name);
  TextFile& console = output_is_standard ? StandardError : StandardOutput;
  Run run{options, nodelist_name, nodelist, information,
          console, input,         output,   output_is_standard};

  ExitStatus status = OpenFiles(run, information_name);
  bool records_seen = false;
  if (status == kSuccess)
    status = options.format == publish::Format::kText && options.changes_word == 0 &&
                     !options.nodes && options.find_word == 0
                 ? CopyRecords(run, records_seen)
                 : PublishRecords(run, records_seen);
  if (status == kSuccess) status = Conclude(run, records_seen);
  if (status != kSuccess) EndProgram(status);
  SetIOCheck(true);
}
