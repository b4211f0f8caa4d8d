// For the history's tests and bench: a plain list read into nodes by a simple
// split of its node lines (no diffs, no archives, no CRC check).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "history/history.h"

namespace history::testing {

inline std::vector<std::string> SplitFields(const std::string& line, size_t fields) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() + 1 < fields) {
    size_t comma = line.find(',', start);
    if (comma == std::string::npos) break;
    parts.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  parts.push_back(line.substr(start));
  parts.resize(fields);
  return parts;
}

inline std::string Blanked(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// The node lines of `text`, their addresses as the list's structure gives them.
inline std::vector<Node> NodesOfText(const std::string& text) {
  std::vector<Node> nodes;
  std::istringstream lines(text);
  std::string line;
  int64_t zone = 0;
  int64_t region = 0;
  int64_t net = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '\x1a') continue;
    std::vector<std::string> field = SplitFields(line, 8);
    Node node;
    node.status = field[0];
    int64_t number = std::atoll(field[1].c_str());
    if (node.status == "Zone") {
      zone = region = net = number;
      node.address = std::to_string(zone) + ":" + std::to_string(zone) + "/0";
    } else if (node.status == "Region") {
      region = net = number;
      node.address = std::to_string(zone) + ":" + std::to_string(net) + "/0";
    } else if (node.status == "Host") {
      net = number;
      node.address = std::to_string(zone) + ":" + std::to_string(net) + "/0";
    } else {
      node.address =
          std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(number);
    }
    node.zone = zone;
    node.region = region;
    node.net = net;
    node.name = Blanked(field[2]);
    node.location = Blanked(field[3]);
    node.sysop = Blanked(field[4]);
    node.phone = field[5];
    node.speed = field[6];
    node.flags = field[7];
    nodes.push_back(std::move(node));
  }
  return nodes;
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A source over `nodes`, for Database::Record.
inline NodeSource SourceOf(const std::vector<Node>& nodes) {
  size_t at = 0;
  return [&nodes, at](Node* node) mutable {
    if (at == nodes.size()) return false;
    *node = nodes[at++];
    return true;
  };
}

}  // namespace history::testing
