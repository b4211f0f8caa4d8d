// The network published instead of the information file (the native
// edition): the list's zones, regions and hosts as JSON, CSV or a web page,
// each with the node lines counted under it, or the changes from another list.
//
// Every line of the list is looked at (the information file's loop passes
// over most of them by their first byte): a node line is any line that is
// not a comment, not empty and not the end mark. An entry's counts are final
// only where its scope ends, and a zone's where the next zone begins, so the
// entries of one zone are held until then and written in the list's order
// with their counts: what is held grows with the largest zone, not with the
// list. The changes need both lists whole, and hold their entries.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extract/extraction_run.h"
#include "publish/changes.h"
#include "publish/publish.h"

namespace {

// The writers' bytes into the information file, as texts of at most 255.
class InformationSink : public publish::Sink {
 public:
  explicit InformationSink(TextFile& file) : file_(file) {}
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const std::string_view piece = bytes.substr(0, kShortTextCapacity);
      WriteText(file_, ShortText(piece));
      bytes.remove_prefix(piece.size());
    }
  }

 private:
  TextFile& file_;
};

std::string Text(const ShortText& text) { return std::string(text.View()); }

// The count that a node line's keyword (its first field, in any case) adds
// to besides the total, if any.
uint64_t publish::Counts::*KeywordCount(const ShortText& line) {
  ShortText keyword;
  for (int i = 1; i <= line.Length() && line.At(i) != ','; ++i)
    keyword.Append(UpperCase(line.At(i)));
  if (keyword == ShortText("HUB")) return &publish::Counts::hub;
  if (keyword == ShortText("PVT")) return &publish::Counts::pvt;
  if (keyword == ShortText("HOLD")) return &publish::Counts::hold;
  if (keyword == ShortText("DOWN")) return &publish::Counts::down;
  return nullptr;
}

publish::Mode ModeOf(const RunOptions& options) {
  if (!options.extract_regions) return publish::Mode::kZones;
  return options.extract_hosts ? publish::Mode::kAll : publish::Mode::kRegions;
}

bool Shown(publish::Kind kind, publish::Mode mode) {
  switch (mode) {
    case publish::Mode::kAll: return true;
    case publish::Mode::kRegions: return kind != publish::Kind::kHost;
    case publish::Mode::kZones: return kind == publish::Kind::kZone;
  }
  return true;
}

// The entries of one list and their counts, as its lines pass; each entry
// the mode shows is handed on once its zone has ended.
class NetworkCounter {
 public:
  using Take = std::function<void(const publish::Entry& entry)>;
  NetworkCounter(publish::Mode mode, Take take) : mode_(mode), take_(std::move(take)) {}

  // A line of the list, but a Boss line, whose kind KindOfRecord tells.
  void Line(const ShortText& line, RecordKind kind) {
    if (line.Empty() || line.At(1) == ';') return;
    ++totals_.nodes;
    switch (kind) {
      case RecordKind::kZone: {
        Flush();
        const RecordFields fields = CutRecordFields(line, 4);
        zone_ = fields.Number;
        zone_at_ = Open(publish::Kind::kZone, Text(zone_), fields);
        ++totals_.zones;
        return;
      }
      case RecordKind::kRegion: {
        const RecordFields fields = CutRecordFields(line, 6);
        region_ = host_ = kNone;
        region_ = Open(publish::Kind::kRegion, Text(zone_) + ":" + Text(fields.Number), fields);
        ++totals_.regions;
        return;
      }
      case RecordKind::kHost: {
        const RecordFields fields = CutRecordFields(line, 4);
        host_ = kNone;
        host_ = Open(publish::Kind::kHost, Text(zone_) + ":" + Text(fields.Number), fields);
        ++totals_.hosts;
        return;
      }
      case RecordKind::kBoss:
      case RecordKind::kOther: break;
    }
    // Node lines ahead of every record belong to no entry.
    if (direct_ != kNone) ++held_[direct_].counts.nodes;
    uint64_t publish::Counts::*const keyword_count = KeywordCount(line);
    for (size_t at : {zone_at_, region_, host_}) {
      if (at == kNone) continue;
      publish::Counts& counts = held_[at].counts;
      ++counts.total;
      if (keyword_count != nullptr) ++(counts.*keyword_count);
    }
  }

  // The list's end: the last zone's entries handed on.
  void End() { Flush(); }
  const publish::Totals& totals() const { return totals_; }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // A Zone, Region or Host line: an entry of its own, counted in its own
  // scope and in those around it; where it stands in `held_`.
  size_t Open(publish::Kind kind, std::string address, const RecordFields& fields) {
    for (size_t at : {zone_at_, region_})
      if (at != kNone) ++held_[at].counts.total;
    publish::Entry entry;
    entry.kind = kind;
    entry.address = std::move(address);
    entry.name = Text(UnderscoresToSpaces(fields.Name));
    entry.location = Text(UnderscoresToSpaces(fields.Location));
    entry.counts.total = 1;
    held_.push_back(std::move(entry));
    direct_ = held_.size() - 1;
    return direct_;
  }

  void Flush() {
    for (const publish::Entry& entry : held_)
      if (Shown(entry.kind, mode_)) take_(entry);
    held_.clear();
    zone_at_ = region_ = host_ = direct_ = kNone;
  }

  publish::Mode mode_;
  Take take_;
  std::vector<publish::Entry> held_;  // the entries of the zone under way
  // Where in `held_` the scopes under way stand, and the entry whose own
  // node lines the next ones are.
  size_t zone_at_ = kNone, region_ = kNone, host_ = kNone, direct_ = kNone;
  ShortText zone_;
  publish::Totals totals_;
};

// The facts the JSON calls "list", from the list's report: the files read
// (the name given, where the edition names none), and what the first line
// states; the CRC's verdict once FinishReading has read the list to its end.
publish::ListFacts FactsOf(const TextFile& list, const ShortText& name) {
  const ListReport report = ReportOf(list);
  publish::ListFacts facts;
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

// Every line of `list` through the counter, up to its end mark or the first
// failed read or write; kPointList at a Boss line, whose message is shown.
ExitStatus CountLines(Run& run, TextFile& list, const ShortText& input, NetworkCounter& counter,
                      bool& records_seen, bool echo) {
  while (!AtEnd(list) && !run.information.WriteFailed() && !run.console.WriteFailed()) {
    const ShortText line = ReadLine(list);
    const RecordKind kind = KindOfRecord(line);
    if (kind == RecordKind::kBoss) {
      TakeIOResult();
      ShowMessage(Message::kPointList, input);
      return kPointList;
    }
    if (kind != RecordKind::kOther) records_seen = true;
    if (kind == RecordKind::kZone && echo && run.options.EchoesZones()) {
      const RecordFields fields = CutRecordFields(line, 4);
      WriteZoneEcho(run.console, fields.Number, fields);
    }
    counter.Line(line, kind);
  }
  counter.End();
  return kSuccess;
}

publish::Format FormatOf(OutputFormat format) {
  switch (format) {
    case OutputFormat::kJson: return publish::Format::kJson;
    case OutputFormat::kCsv: return publish::Format::kCsv;
    case OutputFormat::kText:
    case OutputFormat::kHtml: break;
  }
  return publish::Format::kHtml;
}

publish::ChangesFormat ChangesFormatOf(OutputFormat format) {
  switch (format) {
    case OutputFormat::kText: return publish::ChangesFormat::kText;
    case OutputFormat::kJson: return publish::ChangesFormat::kJson;
    case OutputFormat::kCsv: return publish::ChangesFormat::kCsv;
    case OutputFormat::kHtml: break;
  }
  return publish::ChangesFormat::kHtml;
}

// The entries of the list OLD that --changes names, and its facts, read and
// judged as the list itself is; else the run ended, with OLD named.
ExitStatus ReadOldList(Run& run, std::vector<publish::Entry>* entries, publish::ListFacts* facts) {
  const ShortText word = ArgumentWord(run.options.changes_word);
  const ShortText old_name =
      Substring(word, ShortText(kChangesOption).Length() + 1, kShortTextCapacity);
  ShortText input = Subject(old_name, "standard input");
  TextFile old;
  AssignName(old, old_name);
  OpenListForReading(old);
  if (TakeIOResult() != 0) {
    ShowListFailure(Message::kCannotOpenInput, input, old);
    DropRun(run);
    return kCannotReadInput;
  }
  TakeNameRead(old, input);
  NetworkCounter counter(ModeOf(run.options),
                         [entries](const publish::Entry& entry) { entries->push_back(entry); });
  bool records_seen = false;
  ExitStatus status = CountLines(run, old, input, counter, records_seen, false);
  if (status == kSuccess && !old.ReadFailed())
    status = JudgeList(old, old_name, input, records_seen, run.options);
  if (status == kSuccess && old.ReadFailed()) {
    ShowListFailure(Message::kCannotReadInput, input, old);
    status = kCannotReadInput;
  }
  if (status == kSuccess) *facts = FactsOf(old, old_name);
  CloseFile(old);
  TakeIOResult();
  if (status != kSuccess) DropRun(run);
  return status;
}

}  // namespace

ExitStatus PublishRecords(Run& run, bool& records_seen) {
  const publish::Mode mode = ModeOf(run.options);
  InformationSink sink(run.information);
  const bool changes = run.options.changes_word != 0;
  std::vector<publish::Entry> before, after;
  publish::ListFacts from;
  std::unique_ptr<publish::Writer> writer;
  if (changes) {
    const ExitStatus status = ReadOldList(run, &before, &from);
    if (status != kSuccess) return status;
  } else {
    writer = publish::NewWriter(FormatOf(run.options.format), &sink);
  }
  // The writer begins with the list's facts once the first entry comes (the
  // list's first line, with its date, has been read by then).
  bool begun = false;
  const auto begin = [&] {
    if (!begun) writer->Begin(FactsOf(run.nodelist, run.nodelist_name), mode);
    begun = true;
  };
  NetworkCounter counter(mode, [&](const publish::Entry& entry) {
    if (changes) {
      after.push_back(entry);
      return;
    }
    begin();
    writer->Add(entry);
  });
  const ExitStatus status = CountLines(run, run.nodelist, run.input, counter, records_seen, true);
  if (status != kSuccess) {
    DropRun(run);
    return status;
  }
  FinishReading(run.nodelist);
  if (Stopped(run, run.nodelist)) return kSuccess;  // the conclusion tells why
  const publish::ListFacts to = FactsOf(run.nodelist, run.nodelist_name);
  if (changes) {
    publish::WriteChanges(ChangesFormatOf(run.options.format), from, to, mode,
                          publish::ChangesBetween(before, after), &sink);
  } else {
    begin();
    writer->End(to, counter.totals());
  }
  return kSuccess;
}
