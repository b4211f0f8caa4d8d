#include "publish/changes.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "publish/encoding.h"
#include "publish/fields.h"
#include "publish/page.h"
#include "runtime/shown_text.h"

namespace publish {
namespace {

using Type = Change::Type;

// An entry's kind and address, looked up in place: the comparison holds no
// copy of the entries' text.
struct Key {
  Kind kind;
  std::string_view address;
  bool operator==(const Key& other) const { return kind == other.kind && address == other.address; }
};

struct KeyHash {
  size_t operator()(const Key& key) const {
    return std::hash<std::string_view>()(key.address) * 3 + static_cast<size_t>(key.kind);
  }
};

Key KeyOf(const Entry& entry) { return {entry.kind, entry.address}; }

// What ChangesBetween keeps for an entry at most: its place in the table of
// keys and in the index arrays, and its change.
constexpr uint64_t kComparedBytes = 128;

// A node's fields that a change names: each as the list writes it.
struct FieldChange {
  const char* name;
  std::string before, after;
};

std::string FlagsText(const NodeFields& node) {
  std::string flags;
  for (const std::string& flag : node.flags) flags.append(flags.empty() ? "" : ",").append(flag);
  return flags;
}

std::vector<FieldChange> NodeChanges(const Entry& before, const Entry& after) {
  if (!before.has_node() || !after.has_node()) return {};
  const NodeFields &a = before.node(), &b = after.node();
  const FieldChange all[] = {{"status", a.status, b.status},
                             {"sysop", a.sysop, b.sysop},
                             {"phone", a.phone, b.phone},
                             {"speed", a.speed, b.speed},
                             {"flags", FlagsText(a), FlagsText(b)}};
  std::vector<FieldChange> changed;
  for (const FieldChange& field : all)
    if (field.before != field.after) changed.push_back(field);
  return changed;
}

bool SameEntry(const Entry& a, const Entry& b) {
  return a.name == b.name && a.location == b.location && a.counts == b.counts &&
         NodeChanges(a, b).empty();
}

struct CountChange {
  const char* name;
  uint64_t before, after;
};

std::vector<CountChange> CountChanges(const Counts& before, const Counts& after) {
  const CountChange all[] = {
      {"nodes", before.nodes, after.nodes}, {"total", before.total, after.total},
      {"hub", before.hub, after.hub},       {"pvt", before.pvt, after.pvt},
      {"hold", before.hold, after.hold},    {"down", before.down, after.down}};
  std::vector<CountChange> changed;
  for (const CountChange& count : all) {
    if (count.before != count.after) changed.push_back(count);
  }
  return changed;
}

size_t CountOf(const std::vector<Change>& changes, Type type) {
  size_t count = 0;
  for (const Change& change : changes) count += change.type == type;
  return count;
}

std::string Summary(const std::vector<Change>& changes) {
  return std::to_string(CountOf(changes, Type::kAdded)) + " added, " +
         std::to_string(CountOf(changes, Type::kRemoved)) + " removed, " +
         std::to_string(CountOf(changes, Type::kChanged)) + " changed";
}

// The changes in a format, streamed as the list's writers are: a piece a
// change.
class ChangesWriter : private TextWriter {
 public:
  explicit ChangesWriter(Sink* sink) : TextWriter(sink) {}
  void Text(const ListFacts& from, const ListFacts& to, const std::vector<Change>& changes);
  void Json(const ListFacts& from, const ListFacts& to, Mode mode,
            const std::vector<Change>& changes);
  void Csv(const std::vector<Change>& changes, bool nodes);
  void Html(const ListFacts& from, const ListFacts& to, Mode mode,
            const std::vector<Change>& changes);
};

// "Host 2:5020 - Name [Place]", in the list's bytes.
void AppendTextEntry(std::string* out, const Entry& entry) {
  out->append(KindLabel(entry.kind));
  out->append(" ");
  AppendListText(out, entry.address);
  out->append(" - ");
  AppendListText(out, entry.name);
  out->append(" [");
  AppendListText(out, entry.location);
  out->append("]");
}

// "From nodelist.362 with nodediff.003 applied: Friday, 3 January 1997, day
// 003": the files' names without their folders, as the console shows a name.
std::string TextListLine(const char* word, const ListFacts& facts) {
  std::string line = word;
  struct {
    std::string* text;
    void Append(char c) { text->push_back(c); }
  } shown{&line};
  for (size_t i = 0; i < facts.files.size(); ++i) {
    line.append(i == 0 ? " " : i == 1 ? " with " : i + 1 == facts.files.size() ? " and " : ", ");
    AppendShown(shown, FileNameOnly(facts.files[i]), ShownBytes::kName);
  }
  if (facts.files.size() > 1) line.append(" applied");
  line.append(facts.files.empty() ? " " : ": ");
  line.append(DateAndDay(facts, "undated"));
  return line;
}

void ChangesWriter::Text(const ListFacts& from, const ListFacts& to,
                         const std::vector<Change>& changes) {
  AppendWrapped(&text_, "Nodelist changes");
  AppendWrapped(&text_, TextListLine("From", from));
  AppendWrapped(&text_, TextListLine("To", to));
  AppendWrapped(&text_, "");
  std::string line;
  for (const Change& change : changes) {
    line.clear();
    switch (change.type) {
      case Type::kAdded:
        line.append("+ ");
        AppendTextEntry(&line, *change.after);
        break;
      case Type::kRemoved:
        line.append("- ");
        AppendTextEntry(&line, *change.before);
        break;
      case Type::kChanged: {
        line.append("~ ");
        AppendTextEntry(&line, *change.after);
        line.append(" (");
        const char* separator = "";
        if (change.before->name != change.after->name ||
            change.before->location != change.after->location) {
          line.append("was: ");
          AppendListText(&line, change.before->name);
          line.append(" [");
          AppendListText(&line, change.before->location);
          line.append("]");
          separator = "; ";
        }
        for (const CountChange& count : CountChanges(change.before->counts, change.after->counts)) {
          line.append(separator);
          line.append(std::string(count.name) + " " + std::to_string(count.before) + " -> " +
                      std::to_string(count.after));
          separator = ", ";
        }
        for (const FieldChange& field : NodeChanges(*change.before, *change.after)) {
          line.append(separator);
          line.append(std::string(field.name) + " ");
          AppendListText(&line, field.before.empty() ? "(none)" : field.before);
          line.append(" -> ");
          AppendListText(&line, field.after.empty() ? "(none)" : field.after);
          separator = ", ";
        }
        line.append(")");
        break;
      }
    }
    AppendWrapped(&text_, line);
    Flush();
  }
  AppendWrapped(&text_, Summary(changes));
  Flush();
}

void ChangesWriter::Json(const ListFacts& from, const ListFacts& to, Mode mode,
                         const std::vector<Change>& changes) {
  text_.append("{\n  \"mode\": \"");
  text_.append(ModeName(mode));
  text_.append("\",\n  \"from\": ");
  AppendJsonList(&text_, from);
  text_.append(",\n  \"to\": ");
  AppendJsonList(&text_, to);
  const std::pair<const char*, Type> groups[] = {
      {"added", Type::kAdded}, {"removed", Type::kRemoved}, {"changed", Type::kChanged}};
  for (const auto& [name, type] : groups) {
    text_.append(",\n  \"" + std::string(name) + "\": [");
    bool first = true;
    for (const Change& change : changes) {
      if (change.type != type) continue;
      text_.append(first ? "\n    " : ",\n    ");
      first = false;
      switch (type) {
        case Type::kAdded: AppendJsonEntry(&text_, *change.after); break;
        case Type::kRemoved: AppendJsonEntry(&text_, *change.before); break;
        case Type::kChanged:
          text_.append("{\"before\": ");
          AppendJsonEntry(&text_, *change.before);
          text_.append(",\n     \"after\": ");
          AppendJsonEntry(&text_, *change.after);
          text_.append("}");
          break;
      }
      Flush();
    }
    text_.append(first ? "]" : "\n  ]");
  }
  text_.append("\n}\n");
  Flush();
}

// A changed entry is two rows: "changed" with what it is now, then "was"
// with what it was (with every node published, its node's columns too), so that every row is a
// whole entry and a filter on either column value gives one list's side.
void ChangesWriter::Csv(const std::vector<Change>& changes, bool nodes) {
  text_.append("change,");
  text_.append(kCsvHeader);
  if (nodes) text_.append(kCsvNodeColumns);
  text_.append("\r\n");
  for (const Change& change : changes) {
    switch (change.type) {
      case Type::kAdded:
        text_.append("added,");
        AppendCsvEntry(&text_, *change.after, nodes);
        break;
      case Type::kRemoved:
        text_.append("removed,");
        AppendCsvEntry(&text_, *change.before, nodes);
        break;
      case Type::kChanged:
        text_.append("changed,");
        AppendCsvEntry(&text_, *change.after, nodes);
        text_.append("was,");
        AppendCsvEntry(&text_, *change.before, nodes);
        break;
    }
    Flush();
  }
  Flush();  // the header alone where nothing changed
}

std::string CrcWords(const ListFacts& facts) {
  switch (facts.crc) {
    case CrcVerdict::kMatches: return "CRC " + CrcDigits(facts.computed) + " matches";
    case CrcVerdict::kMismatch:
      return "CRC mismatch: header " + CrcDigits(facts.stated) + ", list " +
             CrcDigits(facts.computed);
    case CrcVerdict::kUnchecked: break;
  }
  return "CRC not checked";
}

void AppendListLine(std::string* out, const char* word, const ListFacts& facts) {
  out->append("<p>");
  out->append(word);
  out->append(" ");
  AppendFilesRead(out, facts);
  out->append(facts.files.empty() ? "" : ": ");
  out->append(DateAndDay(facts, "undated"));
  out->append(", " + CrcWords(facts) + "</p>\n");
}

void ChangesWriter::Html(const ListFacts& from, const ListFacts& to, Mode mode,
                         const std::vector<Change>& changes) {
  const std::string date = IsoDate(to);
  AppendPageStart(&text_, date.empty() ? "Nodelist changes" : "Nodelist changes to " + date);
  text_.append("<header>\n<h1>Nodelist changes</h1>\n");
  AppendListLine(&text_, "From", from);
  AppendListLine(&text_, "To", to);
  text_.append(
      "</header>\n<main class=\"changes\">\n<section class=\"facts\" aria-label=\"Summary\">\n"
      "<ul class=\"tiles\">");
  const std::pair<const char*, Type> tiles[] = {
      {"added", Type::kAdded}, {"removed", Type::kRemoved}, {"changed", Type::kChanged}};
  for (const auto& [word, type] : tiles) {
    text_.append("<li class=\"" + std::string(word) + "\"><strong>" +
                 Grouped(CountOf(changes, type)) + "</strong>" + word + "</li>");
  }
  text_.append(
      "</ul>\n</section>\n<section class=\"tree\" aria-labelledby=\"changes\">\n"
      "<h2 id=\"changes\">");
  text_.append(mode == Mode::kAll       ? "Zones, regions and hosts"
               : mode == Mode::kRegions ? "Zones and regions"
                                        : "Zones");
  text_.append("</h2>\n");
  if (changes.empty()) {
    text_.append("<p>No changes.</p>\n");
  } else {
    text_.append("<ol class=\"t\">\n");
  }
  Flush();
  for (const Change& change : changes) {
    switch (change.type) {
      case Type::kAdded:
        text_.append("<li class=\"added\"><span class=\"m\" title=\"added\">+</span>");
        AppendRow(&text_, *change.after, "");
        break;
      case Type::kRemoved:
        text_.append(
            "<li class=\"removed\"><span class=\"m\" title=\"removed\">\xE2\x88\x92</span>");
        AppendRow(&text_, *change.before, "");
        break;
      case Type::kChanged: {
        std::string was;
        const char* separator = "";
        if (change.before->name != change.after->name ||
            change.before->location != change.after->location) {
          was = "was: " + PageText(change.before->name) + " [" + PageText(change.before->location) +
                "]";
          separator = "; ";
        }
        for (const CountChange& count : CountChanges(change.before->counts, change.after->counts)) {
          was += separator + std::string(count.name) + " " + Grouped(count.before) +
                 " \xE2\x86\x92 " + Grouped(count.after);  // an arrow
          separator = ", ";
        }
        for (const FieldChange& field : NodeChanges(*change.before, *change.after)) {
          was += separator + std::string(field.name) + " " + PageText(field.before) +
                 " \xE2\x86\x92 " + PageText(field.after);
          separator = ", ";
        }
        text_.append("<li class=\"changed\"><span class=\"m\" title=\"changed\">~</span>");
        AppendRow(&text_, *change.after, was);
        break;
      }
    }
    text_.append("</li>\n");
    Flush();
  }
  if (!changes.empty()) text_.append("</ol>\n");
  text_.append("</section>\n</main>\n");
  AppendPageEnd(&text_);
  Flush();
}

}  // namespace

void AppendWrapped(std::string* out, std::string_view line, size_t columns) {
  constexpr std::string_view kIndent = "  ";
  bool first = true;
  for (;;) {
    const size_t room = first ? columns : columns - kIndent.size();
    if (!first) out->append(kIndent);
    if (line.size() <= room) break;
    // The last blank with a line that fits before it, the blanks dropped;
    // a word longer than the line, cut where the line is full.
    size_t end = line.rfind(' ', room), kept = end;
    while (kept != std::string_view::npos && kept > 0 && line[kept - 1] == ' ') --kept;
    if (end == std::string_view::npos || kept == 0) end = kept = room;
    out->append(line.substr(0, kept));
    out->append("\r\n");
    line.remove_prefix(end);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) return;
    first = false;
  }
  out->append(line);
  out->append("\r\n");
}

std::vector<Change> ChangesBetween(const std::deque<Entry>& before,
                                   const std::deque<Entry>& after) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  // The old entries not yet matched, by key: the first of each key, and for
  // each the next of its key.
  std::unordered_map<Key, size_t, KeyHash> unmatched;
  unmatched.reserve(before.size());
  std::vector<size_t> next_alike(before.size(), kNone);
  for (size_t i = before.size(); i-- > 0;) {
    const auto [found, fresh] = unmatched.try_emplace(KeyOf(before[i]), i);
    if (!fresh) {
      next_alike[i] = found->second;
      found->second = i;
    }
  }

  std::vector<size_t> old_of(after.size(), kNone);  // the new entry's old one
  std::vector<size_t> new_of(before.size(), kNone);
  for (size_t j = 0; j < after.size(); ++j) {
    const auto found = unmatched.find(KeyOf(after[j]));
    if (found == unmatched.end() || found->second == kNone) continue;
    const size_t i = found->second;
    old_of[j] = i;
    new_of[i] = j;
    found->second = next_alike[i];
  }
  // What the matching needed is given back before the grouping takes its own.
  std::unordered_map<Key, size_t, KeyHash>().swap(unmatched);
  std::vector<size_t>().swap(next_alike);

  // The entries gone, in old order, grouped by the slot after which they
  // stand: slot j + 1 follows the new entry j that the kept entry before
  // them became, slot 0 comes first. removed[first[slot] .. first[slot + 1]).
  std::vector<size_t> anchor_of(before.size(), kNone);
  std::vector<size_t> first(after.size() + 2, 0);
  size_t anchor = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (new_of[i] == kNone) {
      anchor_of[i] = anchor;
      ++first[anchor + 1];
    } else {
      anchor = new_of[i] + 1;
    }
  }
  for (size_t slot = 1; slot < first.size(); ++slot) first[slot] += first[slot - 1];
  std::vector<size_t> removed(first.back());
  {
    std::vector<size_t> at(first.begin(), first.end() - 1);
    for (size_t i = 0; i < before.size(); ++i)
      if (anchor_of[i] != kNone) removed[at[anchor_of[i]]++] = i;
  }

  std::vector<Change> changes;
  const auto add_removed = [&](size_t slot) {
    for (size_t k = first[slot]; k < first[slot + 1]; ++k)
      changes.push_back({Type::kRemoved, &before[removed[k]], nullptr});
  };
  add_removed(0);
  for (size_t j = 0; j < after.size(); ++j) {
    if (old_of[j] == kNone) {
      changes.push_back({Type::kAdded, nullptr, &after[j]});
    } else if (!SameEntry(before[old_of[j]], after[j])) {
      changes.push_back({Type::kChanged, &before[old_of[j]], &after[j]});
    }
    add_removed(j + 1);
  }
  return changes;
}

Refusal ComparedLists::Hold(std::deque<Entry>* list, const Entry& entry) {
  held_ += HeldBytes(entry) + kComparedBytes;
  if (held_ > most_held_) {
    return "the two lists hold more than " + std::to_string(most_held_ >> 20) +
           " MB of entries to compare: more than any two nodelists hold";
  }
  list->push_back(entry);
  return Refusal();
}

void WriteChanges(Format format, const ListFacts& from, const ListFacts& to, Mode mode,
                  const std::vector<Change>& changes, Sink* sink, bool nodes) {
  ChangesWriter out(sink);
  switch (format) {
    case Format::kText: out.Text(from, to, changes); break;
    case Format::kJson: out.Json(from, to, mode, changes); break;
    case Format::kCsv: out.Csv(changes, nodes); break;
    case Format::kHtml: out.Html(from, to, mode, changes); break;
  }
}

}  // namespace publish
