// The list recorded as a week of the network's history (the native
// edition's --history): the list opened, read and judged as the extraction
// run does it, each node line taken apart by publish/'s reader and placed by
// its address tracker, then the week handed to history::Database, which
// records it in one transaction.
//
// The database is opened only once the list has been read to its end and
// judged, so that a list refused (its CRC under --strict, a point list, a
// line that cannot be read whole) leaves no file behind and takes no lock.
// A node line is read through the runtime's lines, which keep 255
// characters: a node line that reaches them may have been cut, and a cut
// line would be recorded as a node that was never listed, so the list is
// refused instead (no real list comes near: their lines stay under 160).
// The week's nodes are held whole until the record, as history::Database
// holds them (history::kMaxNodes at most).
#include "extract/history_run.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extract/extraction_run.h"
#include "history/history.h"
#include "history/list_line.h"
#include "publish/encoding.h"
#include "publish/node_line.h"
#include "runtime/number_text.h"

namespace {

std::string Utf8(std::string_view bytes) {
  return publish::Cp437ToUtf8(bytes, publish::Controls::kKept);
}

// The network a first line names: "FidoNet" of ";A FidoNet Nodelist for
// ..."; empty when the line has no such words.
std::string NetworkOf(std::string_view first) {
  if (first.substr(0, 3) != ";A ") return std::string();
  first.remove_prefix(3);
  const size_t end = first.find(" Nodelist");
  if (end == std::string_view::npos) return std::string();
  return Utf8(first.substr(0, end));
}

// "1996-12-27", from the date the first line states.
std::string DateOf(const ListReport& report) {
  ShortText date;
  AppendDecimal(date, static_cast<uint32_t>(report.year), 4);
  AppendText(date, "-");
  AppendDecimal(date, static_cast<uint32_t>(report.month), 2);
  AppendText(date, "-");
  AppendDecimal(date, static_cast<uint32_t>(report.day), 2);
  return std::string(date.View());
}

// The file that dates the week, without its folders: the last of the files
// read (the newest diff applied, not the list it changes).
std::string FileOf(const ListReport& report) {
  if (report.file_count == 0) return std::string();
  std::string name(report.files[report.file_count - 1]);
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The node a line stands for, in the history's terms: the texts as UTF-8,
// underscores read as blanks where they stand for them.
history::Node NodeOf(const publish::NodeLine& line, const publish::Placement& place) {
  history::Node node;
  node.address = publish::AddressText(*place.address);
  node.status = Utf8(line.shown_status());
  node.zone = place.zone.value_or(0);
  node.region = place.region.value_or(0);
  node.net = place.net.value_or(0);
  node.name = publish::BlankedUtf8(line.name(), publish::Controls::kKept);
  node.location = publish::BlankedUtf8(line.location(), publish::Controls::kKept);
  node.sysop = publish::BlankedUtf8(line.sysop(), publish::Controls::kKept);
  node.phone = Utf8(line.phone());
  node.speed = Utf8(line.speed());
  for (size_t i = 0; i < line.flag_count(); ++i) {
    if (i > 0) node.flags += ',';
    node.flags += Utf8(line.flag(i));
  }
  return node;
}

// What the list gave: its nodes and the facts of its week.
struct ReadWeek {
  std::vector<history::Node> nodes;
  std::string first_line;
  bool records_seen = false;
};

// Every line of the list, up to its end mark or a failed read: the node
// lines kept as nodes. kSuccess, also after a failed read (the list's
// ReadFailed tells it); else the refusal's status, shown.
ExitStatus ReadNodes(TextFile& list, const ShortText& input, ReadWeek& week) {
  publish::NodeLine line;
  publish::AddressTracker tracker;
  std::unordered_set<std::string> addresses;
  uint32_t number = 0;
  while (!AtEnd(list) && !list.ReadFailed()) {
    const ShortText text = ReadLine(list);
    ++number;
    if (number == 1) week.first_line = std::string(text.View());
    if (text.Empty() || text.At(1) == ';' || text.At(1) == '\x1a') continue;
    const RecordKind kind = KindOfRecord(text);
    if (kind == RecordKind::kBoss) {
      TakeIOResult();
      ShowMessage(Message::kPointList, input);
      return kPointList;
    }
    if (kind != RecordKind::kOther) week.records_seen = true;
    if (text.Length() >= kShortTextCapacity) {
      ShortText reason("line ");
      AppendDecimal(reason, number);
      AppendText(reason, " is too long to record whole (255 characters or more)");
      TakeIOResult();
      ShowMessage(Message::kListRefused, input, reason);
      return kCannotReadInput;
    }
    line.Read(text.View());
    if (!publish::IsNode(line.status())) continue;
    const publish::Placement place = tracker.Place(line);
    // A line before the first Zone line, or of a number that is none,
    // stands for no node that can be named.
    if (!place.address) continue;
    history::Node node = NodeOf(line, place);
    // Counted as the database counts them: a node listed again is left out.
    if (addresses.insert(node.address).second && history::MoreThanAWeekHolds(addresses.size())) {
      TakeIOResult();
      ShowMessage(Message::kListRefused, input, ShortText(history::MoreThanAWeekHoldsText()));
      return kCannotReadInput;
    }
    // The line itself only where its fields do not give it back.
    if (history::FieldsLineOf(node) != text.View()) node.line = Utf8(text.View());
    week.nodes.push_back(std::move(node));
  }
  return kSuccess;
}

// The status of a refusal by the database: what it is, or holds, 3 as a list
// that cannot be used; what cannot be written, 5.
ExitStatus StatusOf(history::Failure::Kind kind) {
  switch (kind) {
    case history::Failure::Kind::kBusy:
    case history::Failure::Kind::kSystem: return kCannotWriteOutput;
    default: return kCannotReadInput;
  }
}

// The database's refusal, about the database as it was named: its reason
// after the name that history::Failure begins with.
void ShowRefusal(const history::Failure& failure, const std::string& name) {
  std::string_view reason = failure.what();
  if (reason.substr(0, name.size() + 2) == name + ": ") reason.remove_prefix(name.size() + 2);
  ShowMessage(Message::kHistoryRefused, ShortText(name), ShortText(reason));
}

}  // namespace

void RecordHistory(const ShortText& nodelist_name, const ShortText& database_name,
                   const RunOptions& options) {
  SetIOCheck(false);
  ShortText input = Subject(nodelist_name, "standard input");
  if (database_name == ShortText("-")) {
    ShowMessage(Message::kHistoryNotAFile, ShortText("-"));
    EndProgram(kCannotWriteOutput);
  }

  TextFile list;
  AssignName(list, nodelist_name);
  OpenListForReading(list);
  if (TakeIOResult() != 0) {
    ShowListFailure(Message::kCannotOpenInput, input, list);
    EndProgram(kCannotReadInput);
  }
  TakeNameRead(list, input);

  ReadWeek week;
  ExitStatus status = ReadNodes(list, input, week);
  if (status == kSuccess && !list.ReadFailed())
    status = JudgeList(list, nodelist_name, input, week.records_seen, options);
  if (status == kSuccess && list.ReadFailed()) {
    ShowListFailure(Message::kCannotReadInput, input, list);
    status = kCannotReadInput;
  }
  const ListReport report = ReportOf(list);
  if (status == kSuccess && report.year == 0) {
    ShowMessage(Message::kListUndated, input);
    status = kCannotReadInput;
  }
  // Neither the list nor a file it was read from (a diff, an archive) may
  // be the database: the list is still open, and every file it read known.
  if (status == kSuccess) {
    TextFile database;
    AssignName(database, database_name);
    if (IsSameFile(list, database)) {
      ShowMessage(Message::kOutputIsInput, database_name);
      status = kCannotWriteOutput;
    }
  }
  history::Week facts;
  if (status == kSuccess) {
    facts.date = DateOf(report);
    facts.day = report.day_number;
    facts.network = NetworkOf(week.first_line);
    facts.file = Utf8(FileOf(report));
    if (report.verdict != CrcVerdict::kUnchecked) facts.crc = report.stated;
  }
  CloseFile(list);
  TakeIOResult();
  if (status != kSuccess) EndProgram(status);

  const std::string name(database_name.View());
  history::RecordOutcome outcome;
  try {
    history::Database database(name, history::Database::Access::kRecord);
    size_t at = 0;
    outcome = database.Record(facts, [&week, &at](history::Node* node) {
      if (at == week.nodes.size()) return false;
      *node = std::move(week.nodes[at++]);
      return true;
    });
  } catch (const history::Failure& failure) {
    ShowRefusal(failure, name);
    EndProgram(StatusOf(failure.kind()));
  }

  const bool unchanged = outcome.recorded == history::Recorded::kUnchanged;
  if (options.verbose) {
    ShortText detail(facts.date);
    AppendText(detail, ", ");
    AppendDecimal(detail, static_cast<uint32_t>(outcome.nodes));
    AppendText(detail, " nodes");
    if (outcome.duplicates > 0) {
      AppendText(detail, ", ");
      AppendDecimal(detail, static_cast<uint32_t>(outcome.duplicates));
      AppendText(detail, " listed again under an address left out");
    }
    ShowMessage(unchanged ? Message::kWeekRecordedAlready : Message::kWeekRecorded, database_name,
                detail);
  }
  if (unchanged && options.unchanged_status) EndProgram(kUnchanged);
}
