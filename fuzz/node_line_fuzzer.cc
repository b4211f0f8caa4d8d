// The node-line reader and the address tracker on arbitrary lines: nothing
// fails; every field, flag, host and problem lies within the line; the
// keyword, the number, the flags and the services are what plain rules,
// written out below over the line's own text, make of it; a line reads the
// same whatever was read before it; a line placed unread has no problem;
// and an address stands under what the tracker says it lies in.
//
// Input: lines separated by LF, read one after another as one list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/require.h"
#include "publish/node_line.h"

namespace {

using publish::NodeLine;
using publish::NodeStatus;

bool Within(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The comma-separated fields of a line, blanks at their ends dropped.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t comma = line.find(',', start);
    std::string field(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    while (!field.empty() && field.front() == ' ') field.erase(0, 1);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    fields.push_back(field);
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

bool PlainNumber(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // Leading zeros are no more digits of the number ("0000000007" is 7).
  const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  return digits.size() <= 5 && std::strtoull(digits.c_str(), nullptr, 10) <= 65535;
}

// Everything read, to compare two readings of one line.
std::string Reading(const NodeLine& node) {
  std::string out(node.keyword());
  for (std::string_view part : {node.number_text(), node.name(), node.location(), node.sysop(),
                                node.phone(), node.speed()}) {
    out += '\x01';
    out += part;
  }
  for (size_t i = 0; i < node.flag_count(); ++i) out += "\x02" + std::string(node.flag(i));
  for (size_t i = 0; i < node.service_count(); ++i) {
    publish::InternetService s = node.service(i);
    out += "\x03" + std::string(s.host_name) + std::to_string(s.port) +
           std::to_string(static_cast<int>(s.protocol)) +
           std::to_string(static_cast<int>(s.host_name_from));
  }
  for (const NodeLine::Problem& problem : node.problems()) out += "\x04" + node.Describe(problem);
  return out;
}

void Check(const NodeLine& node, std::string_view given) {
  std::string_view line = given;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const std::string_view text = node.text();
  Require(text == line);
  const std::vector<std::string> fields = Fields(line);

  // The keyword: one the format has, in any case, or kUnknown.
  Require(node.keyword() == fields[0]);
  const std::string keyword = Lower(fields[0]);
  const NodeStatus status = node.status();
  if (status == NodeStatus::kUnknown) {
    for (const char* known :
         {"", "zone", "region", "host", "hub", "pvt", "hold", "down", "boss", "point"}) {
      Require(keyword != known);
    }
  } else {
    Require(Lower(publish::NodeStatusName(status)) == keyword);
  }

  // The number, and the fields, each within the line and trimmed.
  Require(node.number().has_value() == (fields.size() > 1 && PlainNumber(fields[1])));
  if (node.number())
    Require(std::to_string(*node.number()) ==
            std::to_string(std::strtoull(fields[1].c_str(), nullptr, 10)));
  const std::string_view parts[] = {node.keyword(),  node.number_text(), node.name(),
                                    node.location(), node.sysop(),       node.phone(),
                                    node.speed()};
  for (size_t i = 0; i < 7; ++i) {
    Require(Within(parts[i], text));
    Require(parts[i].find(',') == std::string_view::npos);
    if (i >= 2 && i <= 4 && !parts[i].empty()) {
      Require(parts[i].front() != '_' && parts[i].front() != ' ');
      Require(parts[i].back() != '_' && parts[i].back() != ' ');
    }
  }
  const bool whole = fields.size() >= 7;
  bool missing = false;
  for (const NodeLine::Problem& problem : node.problems()) {
    Require(problem.at <= text.size() && problem.size <= text.size() - problem.at);
    Require(!node.Describe(problem).empty());
    missing = missing || problem.kind == publish::NodeProblemKind::kMissingFields;
  }
  Require(missing == !whole);

  // The flags: the fields after the seventh that are not empty, and a
  // service for each internet flag whose value is not overlong.
  std::vector<std::string> flags;
  size_t services = 0;
  if (whole) {
    for (size_t i = 7; i < fields.size(); ++i) {
      if (fields[i].empty()) continue;
      flags.push_back(fields[i]);
      const size_t colon = fields[i].find(':');
      const std::string name = Lower(fields[i].substr(0, colon));
      const bool internet =
          name == "ibn" || name == "ifc" || name == "itn" || name == "ift" || name == "ivm";
      if (internet &&
          (colon == std::string::npos || fields[i].size() - colon - 1 <= publish::kMaxFlagValue)) {
        ++services;
      }
    }
  }
  Require(node.flag_count() == flags.size());
  for (size_t i = 0; i < flags.size(); ++i) {
    Require(node.flag(i) == flags[i] && Within(node.flag(i), text));
  }
  Require(node.service_count() == services);
  for (size_t i = 0; i < node.service_count(); ++i) {
    const publish::InternetService service = node.service(i);
    Require(service.port > 0);
    Require(Within(service.host_name, text));
    Require(service.host_name.empty() ==
            (service.host_name_from == publish::HostNameFrom::kNowhere));
    Require(service.host_name.find(',') == std::string_view::npos);
    if (service.host_name_from == publish::HostNameFrom::kSystemName)
      Require(service.host_name == node.name());
  }
  publish::BlankedUtf8(node.sysop(), publish::Controls::kGlyphs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    lines.push_back(input.substr(start, end - start));
    start = end + 1;
  }

  NodeLine node, fresh;
  publish::AddressTracker tracker;
  for (std::string_view line : lines) {
    node.Read(line);
    Check(node, line);
    // The same line read by an object that read nothing before.
    fresh = NodeLine();
    fresh.Read(line);
    Require(Reading(fresh) == Reading(node));
    // A line placed unread is one the reading finds nothing wrong in.
    if (const std::optional<uint16_t> number = publish::NumberOfPlainLine(line)) {
      Require(node.problems().empty());
      Require(node.number() == number);
    }

    const publish::Placement placement = tracker.Place(node);
    if (!publish::IsNode(node.status())) {
      Require(!placement.address && !placement.zone && !placement.region && !placement.net);
      continue;
    }
    if (placement.address) {
      Require(placement.zone == placement.address->zone);
      Require(placement.net == placement.address->net);
      const bool opens = node.status() == NodeStatus::kZone ||
                         node.status() == NodeStatus::kRegion || node.status() == NodeStatus::kHost;
      Require(placement.address->node == (opens ? 0 : *node.number()));
      if (opens) Require(placement.address->net == *node.number());
      Require(!publish::AddressText(*placement.address).empty());
    }
    if (node.status() == NodeStatus::kZone) Require(!placement.region);
  }
  return 0;
}
