#include "publish/changes.h"

#include <deque>
#include <string>
#include <unordered_map>

#include "publish/encoding.h"
#include "publish/fields.h"
#include "publish/page.h"
#include "runtime/shown_text.h"

namespace publish {
namespace {

using Type = Change::Type;

std::string KeyOf(const Entry& entry) {
  return static_cast<char>('0' + static_cast<int>(entry.kind)) + entry.address;
}

bool SameEntry(const Entry& a, const Entry& b) {
  return a.name == b.name && a.location == b.location && a.counts == b.counts;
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

// Streamed as the list's writers are: a piece a change.
struct Output {
  Sink* sink;
  std::string text;

  void Flush() {
    if (text.empty()) return;
    sink->Write(text);
    text.clear();
  }
};

// The list's bytes in the text of the changes, which is read on a terminal
// as often as it is posted: shown as the console shows a name, its controls
// escaped, so that a list cannot drive the terminal nor forge a line.
void AppendListText(std::string* out, std::string_view list_bytes) {
  struct {
    std::string* text;
    void Append(char c) { text->push_back(c); }
  } shown{out};
  AppendShown(shown, list_bytes, ShownBytes::kListText);
}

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

void WriteText(const std::vector<Change>& changes, Output& out) {
  for (const Change& change : changes) {
    switch (change.type) {
      case Type::kAdded:
        out.text.append("+ ");
        AppendTextEntry(&out.text, change.after);
        break;
      case Type::kRemoved:
        out.text.append("- ");
        AppendTextEntry(&out.text, change.before);
        break;
      case Type::kChanged: {
        out.text.append("~ ");
        AppendTextEntry(&out.text, change.after);
        out.text.append(" (");
        const char* separator = "";
        if (change.before.name != change.after.name ||
            change.before.location != change.after.location) {
          out.text.append("was: ");
          AppendListText(&out.text, change.before.name);
          out.text.append(" [");
          AppendListText(&out.text, change.before.location);
          out.text.append("]");
          separator = "; ";
        }
        for (const CountChange& count : CountChanges(change.before.counts, change.after.counts)) {
          out.text.append(separator);
          out.text.append(std::string(count.name) + " " + std::to_string(count.before) + " -> " +
                          std::to_string(count.after));
          separator = ", ";
        }
        out.text.append(")");
        break;
      }
    }
    out.text.append("\r\n");
    out.Flush();
  }
  out.text.append(Summary(changes) + "\r\n");
  out.Flush();
}

void WriteJson(const ListFacts& from, const ListFacts& to, Mode mode,
               const std::vector<Change>& changes, Output& out) {
  out.text.append("{\n  \"mode\": \"");
  out.text.append(ModeName(mode));
  out.text.append("\",\n  \"from\": ");
  AppendJsonList(&out.text, from);
  out.text.append(",\n  \"to\": ");
  AppendJsonList(&out.text, to);
  const std::pair<const char*, Type> groups[] = {
      {"added", Type::kAdded}, {"removed", Type::kRemoved}, {"changed", Type::kChanged}};
  for (const auto& [name, type] : groups) {
    out.text.append(",\n  \"" + std::string(name) + "\": [");
    bool first = true;
    for (const Change& change : changes) {
      if (change.type != type) continue;
      out.text.append(first ? "\n    " : ",\n    ");
      first = false;
      switch (type) {
        case Type::kAdded: AppendJsonEntry(&out.text, change.after); break;
        case Type::kRemoved: AppendJsonEntry(&out.text, change.before); break;
        case Type::kChanged:
          out.text.append("{\"before\": ");
          AppendJsonEntry(&out.text, change.before);
          out.text.append(",\n     \"after\": ");
          AppendJsonEntry(&out.text, change.after);
          out.text.append("}");
          break;
      }
      out.Flush();
    }
    out.text.append(first ? "]" : "\n  ]");
  }
  out.text.append("\n}\n");
  out.Flush();
}

// A changed entry is two rows: "changed" with what it is now, then "was"
// with what it was, so that every row is a whole entry and a filter on
// either column value gives one list's side.
void WriteCsv(const std::vector<Change>& changes, Output& out) {
  out.text.append("change,");
  out.text.append(kCsvHeader);
  out.text.append("\r\n");
  for (const Change& change : changes) {
    switch (change.type) {
      case Type::kAdded:
        out.text.append("added,");
        AppendCsvEntry(&out.text, change.after);
        break;
      case Type::kRemoved:
        out.text.append("removed,");
        AppendCsvEntry(&out.text, change.before);
        break;
      case Type::kChanged:
        out.text.append("changed,");
        AppendCsvEntry(&out.text, change.after);
        out.text.append("was,");
        AppendCsvEntry(&out.text, change.before);
        break;
    }
    out.Flush();
  }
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

void WriteHtml(const ListFacts& from, const ListFacts& to, Mode mode,
               const std::vector<Change>& changes, Output& out) {
  const std::string date = IsoDate(to);
  AppendPageStart(&out.text, date.empty() ? "Nodelist changes" : "Nodelist changes to " + date);
  out.text.append("<header>\n<h1>Nodelist changes</h1>\n");
  AppendListLine(&out.text, "From", from);
  AppendListLine(&out.text, "To", to);
  out.text.append(
      "</header>\n<main class=\"changes\">\n<section class=\"facts\" aria-label=\"Summary\">\n"
      "<ul class=\"tiles\">");
  const std::pair<const char*, Type> tiles[] = {
      {"added", Type::kAdded}, {"removed", Type::kRemoved}, {"changed", Type::kChanged}};
  for (const auto& [word, type] : tiles) {
    out.text.append("<li class=\"" + std::string(word) + "\"><strong>" +
                    Grouped(CountOf(changes, type)) + "</strong>" + word + "</li>");
  }
  out.text.append(
      "</ul>\n</section>\n<section class=\"tree\" aria-labelledby=\"changes\">\n"
      "<h2 id=\"changes\">");
  out.text.append(mode == Mode::kAll       ? "Zones, regions and hosts"
                  : mode == Mode::kRegions ? "Zones and regions"
                                           : "Zones");
  out.text.append("</h2>\n");
  if (changes.empty()) {
    out.text.append("<p>No changes.</p>\n");
  } else {
    out.text.append("<ol class=\"t\">\n");
  }
  out.Flush();
  for (const Change& change : changes) {
    switch (change.type) {
      case Type::kAdded:
        out.text.append("<li class=\"added\"><span class=\"m\" title=\"added\">+</span>");
        AppendRow(&out.text, change.after, "");
        break;
      case Type::kRemoved:
        out.text.append(
            "<li class=\"removed\"><span class=\"m\" title=\"removed\">\xE2\x88\x92</span>");
        AppendRow(&out.text, change.before, "");
        break;
      case Type::kChanged: {
        std::string was;
        const char* separator = "";
        if (change.before.name != change.after.name ||
            change.before.location != change.after.location) {
          was = "was: " + PageText(change.before.name) + " [" + PageText(change.before.location) +
                "]";
          separator = "; ";
        }
        for (const CountChange& count : CountChanges(change.before.counts, change.after.counts)) {
          was += separator + std::string(count.name) + " " + Grouped(count.before) +
                 " \xE2\x86\x92 " + Grouped(count.after);  // an arrow
          separator = ", ";
        }
        out.text.append("<li class=\"changed\"><span class=\"m\" title=\"changed\">~</span>");
        AppendRow(&out.text, change.after, was);
        break;
      }
    }
    out.text.append("</li>\n");
    out.Flush();
  }
  if (!changes.empty()) out.text.append("</ol>\n");
  out.text.append("</section>\n</main>\n");
  AppendPageEnd(&out.text);
  out.Flush();
}

}  // namespace

std::vector<Change> ChangesBetween(const std::vector<Entry>& before,
                                   const std::vector<Entry>& after) {
  std::unordered_map<std::string, std::deque<size_t>> unmatched;
  for (size_t i = 0; i < before.size(); ++i) unmatched[KeyOf(before[i])].push_back(i);

  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> old_of(after.size(), kNone);  // the new entry's old one
  std::vector<size_t> new_of(before.size(), kNone);
  for (size_t j = 0; j < after.size(); ++j) {
    const auto found = unmatched.find(KeyOf(after[j]));
    if (found == unmatched.end() || found->second.empty()) continue;
    old_of[j] = found->second.front();
    new_of[found->second.front()] = j;
    found->second.pop_front();
  }

  // removed_after[j + 1]: the entries gone that followed the new entry j's
  // old one (removed_after[0]: those before any kept entry), in old order.
  std::vector<std::vector<size_t>> removed_after(after.size() + 1);
  size_t anchor = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (new_of[i] == kNone) {
      removed_after[anchor].push_back(i);
    } else {
      anchor = new_of[i] + 1;
    }
  }

  std::vector<Change> changes;
  const auto add_removed = [&](size_t slot) {
    for (const size_t i : removed_after[slot]) changes.push_back({Type::kRemoved, before[i], {}});
  };
  add_removed(0);
  for (size_t j = 0; j < after.size(); ++j) {
    if (old_of[j] == kNone) {
      changes.push_back({Type::kAdded, {}, after[j]});
    } else if (!SameEntry(before[old_of[j]], after[j])) {
      changes.push_back({Type::kChanged, before[old_of[j]], after[j]});
    }
    add_removed(j + 1);
  }
  return changes;
}

bool ChangesFormatNamed(std::string_view name, ChangesFormat* format) {
  static const std::pair<std::string_view, ChangesFormat> kNames[] = {
      {"text", ChangesFormat::kText},
      {"json", ChangesFormat::kJson},
      {"csv", ChangesFormat::kCsv},
      {"html", ChangesFormat::kHtml}};
  for (const auto& [known, value] : kNames) {
    if (name == known) {
      *format = value;
      return true;
    }
  }
  return false;
}

void WriteChanges(ChangesFormat format, const ListFacts& from, const ListFacts& to, Mode mode,
                  const std::vector<Change>& changes, Sink* sink) {
  Output out{sink, std::string()};
  switch (format) {
    case ChangesFormat::kText: WriteText(changes, out); break;
    case ChangesFormat::kJson: WriteJson(from, to, mode, changes, out); break;
    case ChangesFormat::kCsv: WriteCsv(changes, out); break;
    case ChangesFormat::kHtml: WriteHtml(from, to, mode, changes, out); break;
  }
}

}  // namespace publish
