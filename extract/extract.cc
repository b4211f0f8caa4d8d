#include "extract/extract.h"

#include "extract/record.h"
#include "runtime/exit_status.h"
#include "runtime/runtime.h"

namespace {

void WriteMessage(const char* message) {
  WriteText(StandardOutput, message);
  WriteLineEnd(StandardOutput);
}

// The texts of the information file's lines, made once: a text made from a
// C string at each use would cost a copy for every line written.
const ShortText kZoneLabel("Zone     ");
const ShortText kRegionLabel("  Region ");
const ShortText kHostLabel("    Host ");
const ShortText kDash(" - ");
const ShortText kOpenBracket(" [");

// "<label><zone>:<number> - <name> [<location>]", or for a Zone line
// "<label><zone> - <name> [<location>]".
void WriteInformationLine(TextFile& out, const ShortText& label, const ShortText& zone, const ShortText* number,
                          const RecordFields& fields) {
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

void WriteZoneEcho(const ShortText& zone, const RecordFields& fields) {
  WriteText(StandardOutput, zone);
  WriteText(StandardOutput, ":? - ");
  WriteText(StandardOutput, UnderscoresToSpaces(fields.Name));
  WriteLineEnd(StandardOutput);
}

bool AnyWriteFailed(const TextFile& information) {
  return information.WriteFailed() || StandardOutput.WriteFailed();
}

}  // namespace

void ExtractInformation(const ShortText& nodelist_name, const ShortText& information_name,
                        bool extract_regions, bool extract_hosts, bool overwrite_output) {
  TextFile nodelist;
  TextFile information;
  SetIOCheck(false);

  AssignName(nodelist, nodelist_name);
  OpenForReading(nodelist);
  if (TakeIOResult() != 0) {
    WriteMessage("Could not locate input file");
    EndProgram(kCannotReadInput);
  }

  AssignName(information, information_name);
  if (!overwrite_output) {
    OpenForReading(information);
    if (TakeIOResult() == 0) {
      WriteMessage("Output file already exists");
      CloseFile(nodelist);
      CloseFile(information);
      EndProgram(kOutputExists);
    }
  }

  // Creating the nodelist's own file would empty it before it is read. Without
  // overwriting, the name must still be free: a file that appeared since the
  // test above is kept.
  int created = -1;
  if (!IsSameFile(nodelist, information)) {
    if (overwrite_output) {
      CreateForWriting(information);
    } else {
      CreateNewForWriting(information);
    }
    created = TakeIOResult();
  }
  if (created != 0) {
    WriteMessage(created == kNameTaken ? "Output file already exists" : "Could not create output file");
    CloseFile(nodelist);
    EndProgram(created == kNameTaken ? kOutputExists : kCannotWriteOutput);
  }

  ShortText current_zone;
  // A failed write ends the loop as a failed read does, on every target.
  // The loop is the program's hot path, and on DOS and OS/2 every procedure
  // called in it checks its stack: so the write test is written out here, and
  // a line that begins with none of the letters H, R, Z and B (in either case)
  // is passed over before the keyword tests, as none of Host, Region, Zone and
  // Boss could hold.
  while (!AtEnd(nodelist) && !information.WriteFailed() && !StandardOutput.WriteFailed()) {
    ShortText line = ReadLine(nodelist);
    if (line.Empty()) continue;
    switch (UpperCase(line.At(1))) {
      case 'H': case 'R': case 'Z': case 'B': break;
      default: continue;
    }
    switch (KindOfRecord(line)) {
      case RecordKind::kHost:
        if (extract_hosts) {
          RecordFields fields = CutRecordFields(line, 4);
          WriteInformationLine(information, kHostLabel, current_zone, &fields.Number, fields);
        }
        break;
      case RecordKind::kRegion:
        if (extract_regions) {
          RecordFields fields = CutRecordFields(line, 6);
          WriteInformationLine(information, kRegionLabel, current_zone, &fields.Number, fields);
        }
        break;
      case RecordKind::kZone: {
        RecordFields fields = CutRecordFields(line, 4);
        current_zone = fields.Number;
        WriteInformationLine(information, kZoneLabel, current_zone, nullptr, fields);
        if (!extract_regions) WriteZoneEcho(current_zone, fields);
        break;
      }
      case RecordKind::kBoss:
        // A read that failed within the Boss line itself, after its keyword,
        // must not keep the message from being written (DOS and OS/2 skip
        // writes while a failure code waits).
        TakeIOResult();
        WriteMessage("Error: This is a point list!");
        CloseFile(nodelist);
        CloseFile(information);
        EraseFile(information);
        EndProgram(kPointList);
      case RecordKind::kOther:
        break;
    }
  }

  // The information file takes its name only once everything has been read
  // and written, the console's text included, and while the nodelist is still
  // open, so that the nodelist can never be the file it replaces.
  int committed = -1;
  if (!nodelist.ReadFailed() && !AnyWriteFailed(information)) {
    CommitFile(StandardOutput);
    if (!StandardOutput.WriteFailed()) {
      CommitFile(information);
      committed = TakeIOResult();
    }
  }
  CloseFile(nodelist);
  CloseFile(information);
  // A run that lost input or output drops its file; the failure codes are
  // taken so that the message can be written.
  TakeIOResult();
  if (committed != 0) {
    EraseFile(information);
    TakeIOResult();
    if (nodelist.ReadFailed()) {
      WriteMessage("Could not read input file");
      EndProgram(kCannotReadInput);
    }
    WriteMessage(committed == kNameTaken ? "Output file already exists" : "Could not write output file");
    EndProgram(committed == kNameTaken ? kOutputExists : kCannotWriteOutput);
  }
  SetIOCheck(true);
}
