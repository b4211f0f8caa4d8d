// Writes what the browser test looks at: every format of a small made-up
// network whose names hold what is hard to show, and of real lists read
// crudely here (the program has its own reader), with the changes between
// two of them.
//
//   publish_sample OUT_DIR DATA_DIR
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "publish/changes.h"
#include "publish/publish.h"

namespace {

using publish::Counts;
using publish::Entry;
using publish::Kind;
using publish::ListFacts;
using publish::Mode;
using publish::Totals;

class FileSink : public publish::Sink {
 public:
  explicit FileSink(const std::string& path) : out_(path, std::ios::binary), path_(path) {
    if (!out_) throw std::runtime_error("cannot create " + path);
  }
  void Write(std::string_view bytes) override { out_.write(bytes.data(), bytes.size()); }
  void Close() {
    out_.close();
    if (!out_) throw std::runtime_error("cannot write " + path_);
  }

 private:
  std::ofstream out_;
  std::string path_;
};

struct List {
  ListFacts facts;
  std::vector<Entry> entries;
  Totals totals;
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Shown(std::string field) {
  for (char& c : field) c = c == '_' ? ' ' : c;
  return field.empty() ? "n/a" : field;
}

uint16_t Crc16(uint16_t crc, const std::string& bytes) {
  for (const char c : bytes) {
    crc ^= static_cast<uint16_t>(static_cast<unsigned char>(c) << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

// ";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616"
void ReadHeader(const std::string& line, ListFacts* facts) {
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  for (int m = 0; m < 12; ++m) {
    const size_t at = line.find(kMonths[m]);
    if (at == std::string::npos) continue;
    if (std::sscanf(line.c_str() + at + std::strlen(kMonths[m]), " %d, %d", &facts->day,
                    &facts->year) == 2) {
      facts->month = m + 1;
    }
  }
  const size_t day = line.find("Day number ");
  if (day != std::string::npos) facts->day_number = std::atoi(line.c_str() + day + 11);
  const size_t colon = line.rfind(':');
  if (colon != std::string::npos && day != std::string::npos && colon > day) {
    facts->stated = static_cast<uint16_t>(std::atoi(line.c_str() + colon + 1));
    facts->crc = CrcVerdict::kMismatch;  // judged once the list is read
  }
}

List ReadList(const std::string& path, const std::string& shown_name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = bytes.find('\x1a');
  if (end != std::string::npos) bytes.resize(end);

  List list;
  list.facts.files = {shown_name};
  uint16_t crc = 0;
  std::string zone;
  long current[3] = {-1, -1, -1};  // the zone, region and host open
  long last = -1;
  bool first = true;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t stop = bytes.find_first_of("\r\n", at);
    if (stop == std::string::npos) stop = bytes.size();
    const std::string line = bytes.substr(at, stop - at);
    at = stop + (bytes.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
    if (first) {
      ReadHeader(line, &list.facts);
      first = false;
      continue;
    }
    crc = Crc16(crc, line + "\r\n");  // as if the line ends were CR LF
    if (line.empty() || line[0] == ';') continue;
    ++list.totals.nodes;
    const std::vector<std::string> fields = Split(line);
    const std::string keyword = Lower(fields[0]);
    const std::string number = fields.size() > 1 ? fields[1] : "";
    Kind kind;
    if (keyword == "zone") {
      kind = Kind::kZone;
      zone = number;
      ++list.totals.zones;
      current[1] = current[2] = -1;
    } else if (keyword == "region") {
      kind = Kind::kRegion;
      ++list.totals.regions;
      current[2] = -1;
    } else if (keyword == "host") {
      kind = Kind::kHost;
      ++list.totals.hosts;
    } else {
      if (last >= 0) ++list.entries[last].counts.nodes;
      kind = Kind::kZone;  // not an entry
    }
    const bool opens = keyword == "zone" || keyword == "region" || keyword == "host";
    if (opens) {
      Entry entry;
      entry.kind = kind;
      entry.address = kind == Kind::kZone ? number : zone + ":" + number;
      entry.name = Shown(fields.size() > 2 ? fields[2] : "");
      entry.location = Shown(fields.size() > 3 ? fields[3] : "");
      list.entries.push_back(entry);
      last = static_cast<long>(list.entries.size()) - 1;
      current[static_cast<int>(kind)] = last;
    }
    for (const long open : current) {
      if (open < 0) continue;
      Counts& counts = list.entries[open].counts;
      ++counts.total;
      counts.hub += keyword == "hub";
      counts.pvt += keyword == "pvt";
      counts.hold += keyword == "hold";
      counts.down += keyword == "down";
    }
  }
  list.facts.computed = crc;
  if (list.facts.crc != CrcVerdict::kUnchecked) {
    list.facts.crc = crc == list.facts.stated ? CrcVerdict::kMatches : CrcVerdict::kMismatch;
  }
  return list;
}

bool InMode(const Entry& entry, Mode mode) {
  return mode == Mode::kAll || entry.kind == Kind::kZone ||
         (mode == Mode::kRegions && entry.kind == Kind::kRegion);
}

std::deque<Entry> OfMode(const List& list, Mode mode) {
  std::deque<Entry> entries;
  for (const Entry& entry : list.entries) {
    if (InMode(entry, mode)) entries.push_back(entry);
  }
  return entries;
}

void WriteList(const List& list, Mode mode, const std::string& stem) {
  static const std::pair<publish::Format, const char*> kFormats[] = {
      {publish::Format::kJson, ".json"},
      {publish::Format::kCsv, ".csv"},
      {publish::Format::kHtml, ".html"}};
  for (const auto& [format, extension] : kFormats) {
    FileSink sink(stem + extension);
    const std::unique_ptr<publish::Writer> writer = publish::NewWriter(format, &sink);
    ListFacts opening = list.facts;
    opening.crc = CrcVerdict::kUnchecked;
    writer->Begin(opening, mode);
    for (const Entry& entry : list.entries) {
      if (InMode(entry, mode)) writer->Add(entry);
    }
    writer->End(list.facts, list.totals);
    sink.Close();
  }
}

void WriteChanges(const List& from, const List& to, Mode mode, const std::string& stem) {
  const std::deque<Entry> before = OfMode(from, mode), after = OfMode(to, mode);
  const std::vector<publish::Change> changes = publish::ChangesBetween(before, after);
  static const std::pair<publish::Format, const char*> kFormats[] = {
      {publish::Format::kText, ".txt"},
      {publish::Format::kJson, ".json"},
      {publish::Format::kCsv, ".csv"},
      {publish::Format::kHtml, ".html"}};
  for (const auto& [format, extension] : kFormats) {
    FileSink sink(stem + extension);
    publish::WriteChanges(format, from.facts, to.facts, mode, changes, &sink);
    sink.Close();
  }
}

Entry Made(Kind kind, std::string address, std::string name, std::string location, Counts counts) {
  return Entry{kind, std::move(address), std::move(name), std::move(location), counts, nullptr};
}

// A network with everything a page must survive: CP437 letters, box drawing
// and control bytes, markup and quotes, commas, an over-long name, formulas,
// hosts straight under a zone, a zone and a region with nothing under them.
List MadeUpNetwork() {
  List list;
  list.facts.files = {
      "NODELIST.\x8E"
      "45",
      "nodediff <b>&\"'.052",
      // What no page may hold, and a turn of direction, in a file's name.
      "evil\xE2\x80\xAE\xC2\x85\xEF\xBF\xBE\xE2\x80\xA8.lst"};
  list.facts.year = 2026;
  list.facts.month = 2;
  list.facts.day = 21;
  list.facts.day_number = 52;
  list.facts.crc = CrcVerdict::kMismatch;
  list.facts.stated = 12345;
  list.facts.computed = 2345;
  list.entries = {
      Made(Kind::kZone, "7", "M\x84rchenland \xC4\xC4 North", "K\x94ln", {2, 40, 3, 2, 1, 4}),
      Made(Kind::kHost, "7:100", "Zone <Gate> & \"Co\"", "Bonn, 'Rhein'", {3, 4, 1, 0, 0, 0}),
      Made(Kind::kRegion, "7:70", "\xC9\xCD\xCD Region \xCD\xCD\xBB",
           "Stra\xE1"
           "e",
           {1, 30, 1, 2, 1, 4}),
      Made(Kind::kHost, "7:701", "A net whose name goes on and on, longer than any line should be",
           "Somewhere far beyond the hills", {20, 21, 1, 2, 1, 3}),
      Made(Kind::kHost, "7:702",
           "Ctrl\x01"
           "Byte\x7F"
           "Net",
           "Tab\tTown", {7, 8, 0, 0, 0, 1}),
      Made(Kind::kRegion, "7:71", "Empty Region", "n/a", {0, 1, 0, 0, 0, 0}),
      Made(Kind::kZone, "8", "Quiet Zone", "n/a", {0, 1, 0, 0, 0, 0}),
      Made(Kind::kZone, "9", "Small Zone", "\x9B\x9C\x9D", {1, 13, 0, 1, 0, 0}),
      Made(Kind::kRegion, "9:90", "Small Region", "Porto", {0, 12, 0, 1, 0, 0}),
      Made(Kind::kHost, "9:900", "Small Net", "Porto", {7, 8, 0, 1, 0, 0}),
      // What a spreadsheet would run, beside what only looks like it.
      Made(Kind::kHost, "9:901", "=HYPERLINK(\"http://x\")", "+7-095-555-1234", {1, 2, 0, 0, 0, 0}),
      Made(Kind::kHost, "9:902", "@SUM(1)", "-Unpublished-", {1, 2, 0, 0, 0, 0}),
  };
  list.totals = {3, 3, 6, 54};
  return list;
}

List Edited(List list) {
  list.facts.files = {"NODELIST.059"};
  list.facts.day = 28;
  list.facts.day_number = 59;
  list.facts.crc = CrcVerdict::kMatches;
  list.facts.stated = list.facts.computed = 4711;
  list.entries.erase(list.entries.begin() + 5);  // 7:71
  list.entries[1].name = "Zone Gate & Co";
  list.entries[3].counts.down = 4;
  list.entries.insert(list.entries.begin() + 5, Made(Kind::kHost, "7:703", "New, \"shiny\" Net",
                                                     "\xC4 Hafen \xC4", {2, 3, 0, 0, 0, 0}));
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: publish_sample OUT_DIR DATA_DIR\n";
    return 2;
  }
  const std::string out = std::string(argv[1]) + "/";
  const std::string data = std::string(argv[2]) + "/";
  try {
    const List made = MadeUpNetwork();
    for (const auto& [mode, name] : {std::pair{Mode::kAll, "made"},
                                     {Mode::kRegions, "made-regions"},
                                     {Mode::kZones, "made-zones"}}) {
      WriteList(made, mode, out + name);
    }
    WriteChanges(made, Edited(made), Mode::kAll, out + "made-changes");
    WriteList(ReadList(data + "z2daily.067", "z2daily.067"), Mode::kAll, out + "z2daily");
    WriteList(ReadList(data + "retrox.070", "retrox.070"), Mode::kRegions, out + "retrox");
    const List old_list = ReadList(data + "nodelist.362", "nodelist.362");
    const List new_list = ReadList(data + "nodelist.003", "nodelist.003");
    WriteList(new_list, Mode::kAll, out + "nodelist");
    WriteChanges(old_list, new_list, Mode::kAll, out + "nodelist-changes");
  } catch (const std::exception& failure) {
    std::cerr << "publish_sample: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
