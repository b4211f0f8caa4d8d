#include "history/list_line.h"

#include <cstdint>
#include <string_view>

#include "vocabulary/cp437.h"

namespace history {
namespace {

// The CP437 byte of a code point; '?' for one CP437 does not have.
char Cp437Of(uint32_t code) {
  if (code < 0x80) return static_cast<char>(code);
  for (size_t i = 0; i < 128; ++i)
    if (kCp437UpperHalf[i] == code) return static_cast<char>(0x80 + i);
  return '?';
}

// UTF-8 back to the list's CP437, blanks to underscores where the field
// stands for them. A byte that would end the line or the list, or (unless
// `commas`) start another field, is written '?'.
void AppendField(std::string* out, std::string_view utf8, bool blanks, bool commas) {
  for (size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    uint32_t code = lead;
    size_t length = 1;
    if (lead >= 0xC0 && lead < 0xE0)
      length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead < 0xF0)
      length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead < 0xF8)
      length = 4, code = lead & 0x07;
    else if (lead >= 0x80)
      code = 0xFFFD;
    if (at + length > utf8.size()) length = 1, code = 0xFFFD;
    for (size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(utf8[at + i]);
      if ((next & 0xC0) != 0x80) {
        length = 1;
        code = 0xFFFD;
        break;
      }
      code = (code << 6) | (next & 0x3F);
    }
    at += length;
    char byte = Cp437Of(code);
    if (byte == ' ' && blanks) byte = '_';
    if (byte == '\r' || byte == '\n' || byte == '\x1a' || byte == '\0' || (byte == ',' && !commas))
      byte = '?';
    out->push_back(byte);
  }
}

bool IsOpeningNet(const std::string& status) {
  return status == "Zone" || status == "Region" || status == "Host";
}

// The number a node line states: the net's of a line that opens one (its
// address is Z:N/0), else the node's.
std::string NumberOf(const Node& node) {
  const size_t colon = node.address.find(':');
  const size_t slash = node.address.find('/');
  if (colon == std::string::npos || slash == std::string::npos || slash < colon) return "0";
  return IsOpeningNet(node.status) ? node.address.substr(colon + 1, slash - colon - 1)
                                   : node.address.substr(slash + 1);
}

}  // namespace

std::string FieldsLineOf(const Node& node) {
  std::string line;
  AppendField(&line, node.status, false, false);
  line += ',' + NumberOf(node) + ',';
  AppendField(&line, node.name, true, false);
  line += ',';
  AppendField(&line, node.location, true, false);
  line += ',';
  AppendField(&line, node.sysop, true, false);
  line += ',';
  AppendField(&line, node.phone, false, false);
  line += ',';
  AppendField(&line, node.speed, false, false);
  if (!node.flags.empty()) {
    line += ',';
    AppendField(&line, node.flags, false, true);
  }
  return line;
}

std::string ListLineOf(const Node& node) {
  return node.line.empty() ? FieldsLineOf(node) : ListTextOf(node.line);
}

std::string ListTextOf(std::string_view utf8) {
  std::string text;
  AppendField(&text, utf8, false, true);
  return text;
}

}  // namespace history
