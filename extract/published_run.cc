// The network published instead of the information file (the native
// edition): the list's zones, regions and hosts as JSON, CSV or a web page,
// each with the node lines counted under it, or the changes from another list.
//
// Every line of the list is looked at (the information file's loop passes
// over most of them by their first byte), where the list's buffer holds it
// whole without a copy: the records as the information file reads them,
// every other line as it is, handed to publish/'s counter, which knows what
// a node line is and what it holds of the list. A search reads whole only
// the lines that may hold what it asks for or may have a problem to warn
// of. The changes need both lists whole, and hold their entries
// (publish::ComparedLists). What either holds is bounded, and so is each
// line read whole: past its limit the list is refused, named.
//
// A history database read as a list is its newest week (list_input/); two
// runs reach past it, to the database itself. --find gives every version of
// the nodes found, which history::Database::Find streams from the database
// once its newest week has been read and judged as any list, each version's
// entry made from its line as listed (history/list_line.h). --changes=DATE
// reads the week recorded for DATE as the old list (OpenListOfWeekForReading),
// the newest before it where none was, which is warned of.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extract/extraction_run.h"
#include "history/history.h"
#include "history/list_line.h"
#include "publish/changes.h"
#include "publish/find.h"
#include "publish/network.h"
#include "publish/publish.h"

namespace {

// The writers' bytes into the information file, as texts of at most 255,
// up to publish::kMostWritten in all: the bytes that would pass it are not
// written, nor any after them, and Refusal says why.
class InformationSink : public publish::Sink {
 public:
  explicit InformationSink(TextFile& file) : file_(file) {}
  void Write(std::string_view bytes) override {
    if (too_much_ || bytes.size() > publish::kMostWritten - written_) {
      too_much_ = true;
      return;
    }
    written_ += bytes.size();
    while (!bytes.empty()) {
      const std::string_view piece = bytes.substr(0, kShortTextCapacity);
      WriteText(file_, ShortText(piece));
      bytes.remove_prefix(piece.size());
    }
  }
  bool Refused() const { return too_much_; }
  // Empty while what was written stays within the limit.
  publish::Refusal Refusal() const {
    if (!too_much_) return publish::Refusal();
    return "what is published of it grows past " + std::to_string(publish::kMostWritten >> 20) +
           " MB: more than any nodelist gives";
  }

 private:
  TextFile& file_;
  uint64_t written_ = 0;
  bool too_much_ = false;
};

std::string Text(const ShortText& text) { return std::string(text.View()); }

// Node lines with problems named one by one up to this many a list, then
// once in all: a list made to hold a problem on every line cannot bury the
// run's own messages.
constexpr int kMostLinesWarned = 20;

// A line read whole, kept up to publish::kLongestLine bytes; past that only
// marked as longer.
struct WholeLine {
  std::string text;
  bool too_long = false;
};

void AppendPiece(void* context, const char* bytes, uint32_t size) {
  WholeLine& line = *static_cast<WholeLine*>(context);
  const uint64_t room = publish::kLongestLine - line.text.size();
  if (size > room) {
    line.too_long = true;
    size = static_cast<uint32_t>(room);
  }
  line.text.append(bytes, size);
}

// What --find asks for: the word's text after "--find=", or the word.
ShortText FindWhat(const RunOptions& options) {
  return Substring(ArgumentWord(options.find_word), options.find_skip + 1, kShortTextCapacity);
}

bool PublishesNodes(const RunOptions& options) { return options.nodes || options.find_word != 0; }

publish::Mode ModeOf(const RunOptions& options) {
  if (!options.extract_regions) return publish::Mode::kZones;
  return options.extract_hosts ? publish::Mode::kAll : publish::Mode::kRegions;
}

// The facts the JSON calls "list", from the list's report: the files read
// (the name given, where the edition names none), and what the first line
// states; the CRC's verdict once FinishReading has read the list to its end.
publish::ListFacts FactsOf(const TextFile& list, const ShortText& name,
                           const std::string& network) {
  const ListReport report = ReportOf(list);
  publish::ListFacts facts;
  facts.network = network;
  for (int i = 0; i < report.file_count; ++i)
    facts.files.push_back(Text(ShortText(report.files[i])));
  if (facts.files.empty()) facts.files.push_back(Text(name));
  facts.year = report.year;
  facts.month = report.month;
  facts.day = report.day;
  facts.day_number = report.day_number;
  facts.crc = report.verdict;
  facts.stated = report.stated;
  facts.computed = report.computed;
  return facts;
}

// The number, name and location of a Zone, Region or Host line, cut after
// its keyword as the information file cuts them.
RecordFields FieldsOfRecord(const ShortText& line, RecordKind kind) {
  return CutRecordFields(line, kind == RecordKind::kRegion ? 6 : 4);
}

publish::Kind KindOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::kRegion: return publish::Kind::kRegion;
    case RecordKind::kHost: return publish::Kind::kHost;
    default: return publish::Kind::kZone;
  }
}

// Every line of `list` through the counter, read whole, up to its end mark
// or the first failed read or write; kPointList at a Boss line,
// kCannotReadInput where the counter refuses the list or a line is longer
// than publish::kLongestLine, their messages shown.
// `network`: what the first line names. `nodes`: every node published.
// `query`: where a search publishes only the nodes it finds, what it asks.
ExitStatus CountLines(Run& run, TextFile& list, const ShortText& input,
                      publish::NetworkCounter& counter, bool& records_seen, bool echo, bool nodes,
                      std::string* network, const publish::NodeQuery* query = nullptr) {
  publish::Refusal refusal;
  WholeLine read;
  const std::string& whole = read.text;
  uint64_t number = 0;
  uint64_t warned = 0;
  if (nodes) {
    const auto problems = [&](const publish::NodeLine& line, bool duplicate) {
      if (++warned > kMostLinesWarned) return;
      std::string detail = "line " + std::to_string(number) + ": ";
      if (duplicate) {
        detail += "the address stands on an earlier line too";
      } else {
        detail += line.Describe(line.problems().front());
        if (line.problems().size() > 1)
          detail += " (and " + std::to_string(line.problems().size() - 1) + " more)";
      }
      ShowMessage(Message::kNodeLineWarning, input, ShortText(std::string_view(detail)));
    };
    if (query == nullptr) {
      counter.PublishNodes(problems);
    } else {
      counter.PublishNodes(
          problems,
          [query](const publish::NodeLine& line, const publish::Placement& place) {
            return query->MatchesLine(line, place);
          },
          [query](std::string_view line, const publish::Placement& place) {
            return query->MayMatchBytes(line, place);
          });
    }
  }
  const auto going_on = [&] {
    return refusal.empty() && !run.information.WriteFailed() && !run.console.WriteFailed();
  };
  // One line read whole: false where the count ends at it.
  bool point_list = false;
  const auto count = [&](std::string_view whole, bool too_long) {
    ++number;
    if (too_long || whole.size() > publish::kLongestLine) {
      refusal = "line " + std::to_string(number) + " is longer than " +
                std::to_string(publish::kLongestLine >> 10) +
                " KB: longer than any line of a nodelist";
      return false;
    }
    if (number == 1) *network = publish::NetworkOf(whole);
    // Most lines are nodes, told by their first byte alone: the text a
    // record's fields are cut from is made only where one may open.
    const bool may_open = !whole.empty() && MayOpenRecord(whole[0]);
    const ShortText line = may_open ? ShortText(whole.substr(0, kShortTextCapacity)) : ShortText();
    const RecordKind kind = may_open ? KindOfRecord(line) : RecordKind::kOther;
    if (kind == RecordKind::kBoss) {
      point_list = true;
      return false;
    }
    if (kind == RecordKind::kOther) {
      refusal = counter.Line(whole);
    } else {
      records_seen = true;
      const RecordFields fields = FieldsOfRecord(line, kind);
      if (kind == RecordKind::kZone && echo && run.options.EchoesZones())
        WriteZoneEcho(run.console, fields.Number, fields);
      refusal = counter.Record(KindOf(kind), fields.Number.View(),
                               UnderscoresToSpaces(fields.Name).View(),
                               UnderscoresToSpaces(fields.Location).View(), whole);
    }
    return going_on();
  };
  // The lines the buffer holds whole are counted where they lie; the rest,
  // and a line longer than the buffer, read in pieces.
  struct Buffered {
    const decltype(count)* take;
    bool going;
  } buffered{&count, going_on()};
  const BufferedLine count_buffered = [](void* context, const char* bytes, uint32_t size) {
    Buffered& lines = *static_cast<Buffered*>(context);
    return lines.going = (*lines.take)(std::string_view(bytes, size), false);
  };
  while (buffered.going && !AtEnd(list)) {
    if (ReadBufferedLines(list, count_buffered, &buffered) > 0) continue;
    read.text.clear();
    ReadWholeLine(list, AppendPiece, &read);
    buffered.going = count(whole, read.too_long);
  }
  if (point_list) {
    TakeIOResult();
    ShowMessage(Message::kPointList, input);
    return kPointList;
  }
  if (warned > kMostLinesWarned) {
    ShowMessage(Message::kMoreNodeLineWarnings, input,
                ShortText(std::string_view(std::to_string(warned - kMostLinesWarned))));
  }
  if (refusal.empty()) refusal = counter.End();
  if (refusal.empty()) return kSuccess;
  TakeIOResult();
  ShowMessage(Message::kCannotReadInput, input, ShortText(std::string_view(refusal)));
  return kCannotReadInput;
}

std::string DateText(const publish::ListFacts& facts) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", facts.year % 10000, facts.month % 100,
                facts.day % 100);
  return text;
}

// The entries of the list OLD that --changes=OLD names, or --changes alone
// the list before the one read (in the spool its name means), and its facts,
// read and judged as the list itself is; else the run ended, with OLD named
// (`input`: the last file read of it, once open). Where the list read is a
// history database, an OLD written YYYY-MM-DD is a date: the week recorded
// for it (*weeks set), the newest before it where none was, warned of.
ExitStatus ReadOldList(Run& run, publish::ComparedLists& compared, publish::ListFacts* facts,
                       ShortText& input, bool* weeks) {
  const ShortText typed = ChangesListOf(ArgumentWord(run.options.changes_word));
  const bool before = typed.Empty();
  const ListReport read = ReportOf(run.nodelist);
  *weeks = !before && read.history && read.file_count == 1 && history::HasDateForm(typed.View());
  const ShortText database = *weeks ? ShortText(read.files[0]) : ShortText();
  if (*weeks && !history::IsDate(std::string(typed.View()))) {
    ShowMessage(Message::kListRefused, typed,
                ShortText("no date of the calendar: a week of a history database is named by "
                          "its date, YYYY-MM-DD"));
    DropRun(run);
    return kCannotReadInput;
  }
  const ShortText& old_name = before ? run.nodelist_name : *weeks ? database : typed;
  input = Subject(old_name, "standard input");
  TextFile old;
  AssignName(old, old_name);
  if (before) {
    OpenListBeforeForReading(old);
  } else if (*weeks) {
    OpenListOfWeekForReading(old, typed);
  } else {
    OpenListForReading(old);
  }
  if (TakeIOResult() != 0) {
    ShowListFailure(Message::kCannotOpenInput, input, old);
    DropRun(run);
    return kCannotReadInput;
  }
  TakeNameRead(old, input);
  // The zone echo of the list read is written on standard output: never onto
  // a file that OLD was read from.
  if (EchoesOntoList(run, old)) {
    ShowMessage(Message::kOutputIsOldList, ShortText("standard output"));
    CloseFile(old);
    TakeIOResult();
    DropRun(run);
    return kCannotWriteOutput;
  }
  publish::NetworkCounter counter(ModeOf(run.options), [&compared](const publish::Entry& entry) {
    return compared.AddBefore(entry);
  });
  bool records_seen = false;
  std::string network;
  ExitStatus status = CountLines(run, old, input, counter, records_seen, false,
                                 PublishesNodes(run.options), &network);
  if (status == kSuccess && !old.ReadFailed())
    status = JudgeList(old, old_name, input, records_seen, run.options);
  if (status == kSuccess && old.ReadFailed()) {
    ShowListFailure(Message::kCannotReadInput, input, old);
    status = kCannotReadInput;
  }
  if (status == kSuccess) *facts = FactsOf(old, old_name, network);
  CloseFile(old);
  TakeIOResult();
  if (status != kSuccess) {
    DropRun(run);
    return status;
  }
  if (*weeks && DateText(*facts) != std::string(typed.View())) {
    ShowMessage(Message::kChangesWarning, input,
                ShortText(std::string_view("no week recorded on " + std::string(typed.View()) +
                                           ": the week of " + DateText(*facts) +
                                           " taken, the newest before it")));
  }
  return kSuccess;
}

// The changes run from OLD to the list read: an OLD that is that very list,
// or a newer one, is said (a warning: what is written stays as asked).
// The same list: the same files, or the same date and CRC of the same bytes;
// of two weeks of one history database (`weeks`), the same date.
void WarnOfOldList(const publish::ListFacts& from, const publish::ListFacts& to,
                   const ShortText& old_input, bool weeks) {
  const bool both_dated = from.year != 0 && to.year != 0;
  const bool same_date = both_dated && from.year == to.year && from.month == to.month &&
                         from.day == to.day && from.day_number == to.day_number;
  const bool same_bytes = from.crc != CrcVerdict::kUnchecked && to.crc != CrcVerdict::kUnchecked &&
                          from.computed == to.computed;
  if (weeks ? same_date : from.files == to.files || (same_date && same_bytes)) {
    ShowMessage(Message::kChangesWarning, old_input,
                ShortText(std::string_view(
                    "the list to compare with is the list read itself: nothing changed")));
    return;
  }
  if (!both_dated || DateText(from) <= DateText(to)) return;
  ShowMessage(Message::kChangesWarning, old_input,
              ShortText(std::string_view("the list to compare with, of " + DateText(from) +
                                         ", is newer than the list read, of " + DateText(to) +
                                         ": the changes run backwards")));
}

// A version of a node as the entry its line gives (the line as listed), at
// the place recorded for it, with the weeks it was listed so.
publish::Entry VersionEntry(const history::Version& version, publish::NodeLine& reader) {
  const history::Node& node = version.node;
  const std::string line = history::ListLineOf(node);
  reader.Read(line);
  publish::Placement place;
  place.address = publish::NodeAddressOf(node.address);
  const auto number_of = [](int64_t value) -> std::optional<uint16_t> {
    if (value <= 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
  };
  place.zone = number_of(node.zone);
  place.region = number_of(node.region);
  place.net = number_of(node.net);
  publish::NodeFields fields = publish::NodeFieldsOf(reader, place);
  fields.version = true;
  fields.from = version.from;
  fields.to = version.to;
  publish::Entry entry;
  // A Zone, Region or Host line is the entry the information file shows.
  const ShortText record(std::string_view(line).substr(0, kShortTextCapacity));
  const RecordKind kind = KindOfRecord(record);
  if (kind == RecordKind::kZone || kind == RecordKind::kRegion || kind == RecordKind::kHost) {
    const RecordFields cut = FieldsOfRecord(record, kind);
    entry.kind = KindOf(kind);
    entry.address = Text(cut.Number);
    if (kind != RecordKind::kZone) entry.address = std::to_string(node.zone) + ":" + entry.address;
    entry.name = Text(UnderscoresToSpaces(cut.Name));
    entry.location = Text(UnderscoresToSpaces(cut.Location));
  } else {
    entry.kind = publish::Kind::kNode;
    entry.address = fields.node;
    entry.name = publish::Blanked(reader.name());
    entry.location = publish::Blanked(reader.location());
  }
  entry.node_fields = std::make_shared<const publish::NodeFields>(std::move(fields));
  return entry;
}

// Every version of the nodes --find asks for, from the history database the
// list was read from, written as the database gives them (grouped by node,
// oldest first), *found how many; the writer begun with the first. A
// database that fails now is refused, told.
ExitStatus WriteVersions(Run& run, const std::string& database, const ShortText& what,
                         publish::Mode mode, const std::string& network,
                         const publish::Totals& totals, InformationSink& sink, uint64_t* found) {
  std::unique_ptr<publish::Writer> writer;
  try {
    history::Database history(database, history::Database::Access::kRead);
    std::vector<std::string> weeks;
    history.Weeks([&weeks](const history::Week& week) { weeks.push_back(week.date); });
    writer = publish::NewWriter(run.options.format, &sink, true, &weeks);
    publish::NodeLine reader;
    history.Find(Text(what), [&](const history::Version& version) {
      if (sink.Refused()) return;  // refused at the end: nothing more is made for it
      if (*found == 0) writer->Begin(FactsOf(run.nodelist, run.nodelist_name, network), mode);
      ++*found;
      writer->Add(VersionEntry(version, reader));
    });
  } catch (const history::Failure& failure) {
    std::string_view reason = failure.what();
    if (reason.substr(0, database.size() + 2) == database + ": ")
      reason.remove_prefix(database.size() + 2);
    ShowMessage(Message::kListRefused, run.input, ShortText(reason));
    return kCannotReadInput;
  }
  if (*found > 0) writer->End(FactsOf(run.nodelist, run.nodelist_name, network), totals);
  return kSuccess;
}

}  // namespace

ExitStatus PublishRecords(Run& run, bool& records_seen) {
  const publish::Mode mode = ModeOf(run.options);
  InformationSink sink(run.information);
  const bool changes = run.options.changes_word != 0;
  const bool find = run.options.find_word != 0;
  // A search of a history database: every version of the nodes it finds.
  const ListReport opened = ReportOf(run.nodelist);
  const bool versions = find && !changes && opened.history && opened.file_count == 1;
  const std::string database = versions ? std::string(opened.files[0]) : std::string();
  publish::ComparedLists compared;
  publish::ListFacts from;
  ShortText old_input;
  bool weeks_compared = false;
  std::unique_ptr<publish::Writer> writer;
  if (changes) {
    const ExitStatus status = ReadOldList(run, compared, &from, old_input, &weeks_compared);
    if (status != kSuccess) return status;
  } else if (!versions) {
    writer = publish::NewWriter(run.options.format, &sink, PublishesNodes(run.options));
  }
  const ShortText what = find ? FindWhat(run.options) : ShortText();
  const publish::NodeQuery query(what.View());
  uint64_t found = 0;
  std::string network;
  // The writer begins with the list's facts once the first entry comes (the
  // list's first line, with its date, has been read by then).
  bool begun = false;
  const auto begin = [&] {
    if (!begun) writer->Begin(FactsOf(run.nodelist, run.nodelist_name, network), mode);
    begun = true;
  };
  publish::NetworkCounter counter(mode, [&](const publish::Entry& entry) {
    if (changes) return compared.AddAfter(entry);
    if (versions || (find && !query.Matches(entry))) return publish::Refusal();
    ++found;
    begin();
    writer->Add(entry);
    return sink.Refusal();
  });
  // Every node as JSON: each written from its line, without its entry.
  if (writer != nullptr && writer->AddsNodeLines() && !find) {
    counter.TakeNodeLines([&](const publish::NodeLine& line, const publish::Placement& place) {
      begin();
      writer->AddNodeLine(line, place);
      return sink.Refusal();
    });
  }
  const ExitStatus status =
      CountLines(run, run.nodelist, run.input, counter, records_seen, true,
                 PublishesNodes(run.options) && !versions, &network, find ? &query : nullptr);
  if (status != kSuccess) {
    DropRun(run);
    return status;
  }
  FinishReading(run.nodelist);
  if (Stopped(run, run.nodelist)) return kSuccess;  // the conclusion tells why
  if (versions) {
    const ExitStatus written =
        WriteVersions(run, database, what, mode, network, counter.totals(), sink, &found);
    if (written != kSuccess) {
      DropRun(run);
      return written;
    }
  }
  if (find && found == 0) {
    // The list is judged first: a list refused is told as such, not as a
    // search that found nothing in it.
    ExitStatus judged =
        JudgeFinishedList(run.nodelist, run.nodelist_name, run.input, records_seen, run.options);
    if (judged == kSuccess && run.nodelist.ReadFailed()) return kSuccess;
    if (judged == kSuccess) {
      ShowMessage(Message::kNothingFound, what);
      judged = kNothingFound;
    }
    DropRun(run);
    return judged;
  }
  const publish::ListFacts to = FactsOf(run.nodelist, run.nodelist_name, network);
  if (changes) {
    WarnOfOldList(from, to, old_input, weeks_compared);
    publish::WriteChanges(run.options.format, from, to, mode, compared.Changes(), &sink,
                          PublishesNodes(run.options));
  } else if (!versions) {
    begin();
    writer->End(to, counter.totals());
  }
  if (const publish::Refusal refusal = sink.Refusal(); !refusal.empty()) {
    TakeIOResult();
    ShowMessage(Message::kCannotReadInput, run.input, ShortText(std::string_view(refusal)));
    DropRun(run);
    return kCannotReadInput;
  }
  return kSuccess;
}
