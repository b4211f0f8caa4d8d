// The native edition's help (grenlix --help): its lines, and those of
// --format naming the formats from their table. Only the native edition links
// it; the targets' usage screen is the driver's (driver/help_none.cc).
#include <string_view>

#include "driver/driver.h"
#include "program/messages.h"
#include "publish/format.h"
#include "runtime/runtime.h"

namespace {

// Stands in kHelpLines for the lines of --format, which name the formats
// from their table (publish/format.h): WriteFormatOption.
const char kFormatOption[] = "--format";

const char* const kHelpLines[] = {
    "Usage: grenlix [OPTION]... NODELIST INFOFILE",
    "  or:  grenlix --history [OPTION]... NODELIST DATABASE",
    "List the zones, regions and hosts of a FidoNet nodelist in an information file.",
    "",
    "  -z, --zones, /Z      zones only; each zone is also shown on the console",
    "  -r, --regions, /R    zones and regions only",
    "  -o, --overwrite, /O  replace an existing information file (one that holds",
    "                       what would be written is left as it was)",
    "      --unchanged-status",
    "                       end with status 8 when it was left as it was",
    "      --strict         refuse a list whose CRC does not match its header:",
    "                       a list cut short, or damaged on its way (a weekly",
    "                       job wants it)",
    "      --ignore-crc     neither warn of nor refuse a CRC that does not match",
    "                       (a network that publishes its lists with a wrong one)",
    "  -q, --quiet          no zone echo; refusals, failures and a CRC that does",
    "                       not match are still said",
    "  -v, --verbose        say which list and diffs were read, their date, day",
    "                       number and CRC",
    kFormatOption,
    "      --changes=OLD    write what changed since the list OLD instead: the",
    "                       zones, regions and hosts added, removed and changed;",
    "                       where NODELIST is a history database, OLD may be a",
    "                       date, YYYY-MM-DD: the week recorded on it (or the",
    "                       newest before it, warned of)",
    "      --changes        the same, since the list before the one read: the",
    "                       newest dated before it where NODELIST finds it",
    "                       (status 3 when there is none)",
    "      --history        record the list in the history database DATABASE (an",
    "                       SQLite file, made when missing) as the week its",
    "                       first line dates; a week recorded again changes",
    "                       nothing (status 8 with --unchanged-status)",
    "      --nodes          every node line an entry, with its name, place,",
    "                       sysop, phone, speed, flags and internet services;",
    "                       with --changes, the nodes added, removed and changed",
    "      --find=WHAT      write only the nodes whose address is WHAT",
    "                       (2:5020/1042), or whose system name or sysop holds",
    "                       WHAT in any case (underscores read as blanks); as",
    "                       text, a block of named fields a node. In a history",
    "                       database, every version of each such node, with",
    "                       the first and last weeks it was listed so (\"from\"",
    "                       and \"to\"); as text, a timeline a node",
    "  -h, --help, /?       show this help and end",
    "  -V, --version        show the version and end",
    "  --                   every word after it is a file name",
    "",
    "NODELIST is a distribution nodelist, a weekly archive of one (ZIP, ARC, ARJ,",
    "gzip, LZH, RAR, 7z...), a NODEDIFF (applied to the list beside it that it",
    "changes), or \"-\" for standard input. A folder, or a name without its day",
    "number (NODELIST), reads the newest list there by the date in its first",
    "line, applying the NODEDIFFs that lead on from it. INFOFILE \"-\" is standard",
    "output, written only when the run succeeds; the zones are then shown on",
    "standard error.",
    "",
    "A word that starts with \"/\" is a DOS switch when it holds no other \"/\"",
    "(/Z, /o, /zones); otherwise it is a path (/var/spool/ftn/NODELIST.233).",
    "A required value may be the next word: --format html.",
    "",
    "Exit status: 0 written, 1 bad option, 2 a file name missing, 3 no usable",
    "list, 4 the information file exists, 5 it cannot be written, 6 a point list,",
    "7 the list refused for its CRC (--strict), 8 the information file left as it",
    "was (--unchanged-status). With --history: 3 also a file that is not a",
    "history database this version can write, 5 the database the list itself or",
    "busy, 8 the week recorded already. 9: --find found no node (nothing written).",
    nullptr,
};

void WriteHelpLine(const ShortText& line) {
  WriteText(StandardOutput, line);
  EndConsoleLine(StandardOutput);
  CheckIO();
}

// What the help says of a format after its name, where it says anything.
const char* FormatNote(publish::Format format) {
  switch (format) {
    case publish::Format::kText: return "(the information file, the default)";
    case publish::Format::kHtml: return "(a web page)";
    default: return nullptr;
  }
}

void Add(ShortText& text, std::string_view words) {
  text.Append(words.data(), static_cast<int>(words.size()));
}

// The text of --format, every format of the table named in its order, cut
// at blanks into lines as the help's options are: from the option's column,
// within kHelpWidth.
void WriteFormatOption() {
  static constexpr int kOptionColumn = 23, kHelpWidth = 77;
  static constexpr int kCount = sizeof publish::kFormatNames / sizeof publish::kFormatNames[0];
  ShortText text;
  Add(text, "write the network as ");
  for (int i = 0; i < kCount; ++i) {
    Add(text, publish::kFormatNames[i].name);
    if (const char* note = FormatNote(publish::kFormatNames[i].format)) {
      Add(text, " ");
      Add(text, note);
    }
    Add(text, i + 2 == kCount ? " or " : ", ");
  }
  Add(text, "with the node lines counted under each zone, region and host");

  ShortText line;
  Add(line, "      --format=FORMAT  ");
  for (int at = 1; at <= text.Length();) {
    int end = at;
    while (end <= text.Length() && text.At(end) != ' ') ++end;
    const int length = end - at;
    if (line.Length() > kOptionColumn && line.Length() + 1 + length > kHelpWidth) {
      WriteHelpLine(line);
      line.Clear();
      while (line.Length() < kOptionColumn) line.Append(' ');
    }
    if (line.Length() > kOptionColumn) line.Append(' ');
    line.Append(text.Data() + at - 1, length);
    at = end + 1;
  }
  WriteHelpLine(line);
}

}  // namespace

void WriteHelp() {
  for (const char* const* line = kHelpLines; *line != nullptr; ++line) {
    if (*line == kFormatOption) {
      WriteFormatOption();
    } else {
      WriteHelpLine(ShortText(*line));
    }
  }
}
