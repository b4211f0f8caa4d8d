#include "publish/fields.h"

#include <cstdio>

#include "publish/encoding.h"

namespace publish {
namespace {

void AppendNumber(std::string* out, uint64_t number) { out->append(std::to_string(number)); }

void AppendJsonText(std::string* out, const std::string& list_bytes) {
  AppendJsonString(out, Cp437ToUtf8(list_bytes, Controls::kKept));
}

}  // namespace

const char kCsvHeader[] = "kind,address,name,location,nodes,total,hub,pvt,hold,down";

std::string IsoDate(const ListFacts& facts) {
  if (facts.year == 0) return std::string();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", facts.year, facts.month, facts.day);
  return text;
}

std::string CrcDigits(uint16_t crc) {
  char text[8];
  std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(crc));
  return text;
}

void AppendJsonEntry(std::string* out, const Entry& entry) {
  out->append("{\"kind\": \"");
  out->append(KindName(entry.kind));
  out->append("\", \"address\": ");
  AppendJsonText(out, entry.address);
  out->append(", \"name\": ");
  AppendJsonText(out, entry.name);
  out->append(", \"location\": ");
  AppendJsonText(out, entry.location);
  const Counts& c = entry.counts;
  const std::pair<const char*, uint64_t> counts[] = {
      {", \"nodes\": ", c.nodes}, {", \"total\": ", c.total}, {", \"hub\": ", c.hub},
      {", \"pvt\": ", c.pvt},     {", \"hold\": ", c.hold},   {", \"down\": ", c.down}};
  for (const auto& [key, value] : counts) {
    out->append(key);
    AppendNumber(out, value);
  }
  out->push_back('}');
}

void AppendJsonList(std::string* out, const ListFacts& facts) {
  out->append("{\"files\": [");
  for (size_t i = 0; i < facts.files.size(); ++i) {
    if (i > 0) out->append(", ");
    AppendJsonString(out, FileNameToUtf8(facts.files[i], Controls::kKept));
  }
  out->append("], \"date\": ");
  const std::string date = IsoDate(facts);
  if (date.empty()) {
    out->append("null");
  } else {
    AppendJsonString(out, date);
  }
  out->append(", \"day_number\": ");
  if (facts.day_number == 0) {
    out->append("null");
  } else {
    AppendNumber(out, static_cast<uint64_t>(facts.day_number));
  }
  out->append(", \"crc\": ");
  if (facts.crc == CrcVerdict::kUnchecked) {
    out->append("{\"stated\": null, \"computed\": null, \"matches\": null}}");
    return;
  }
  out->append("{\"stated\": ");
  AppendNumber(out, facts.stated);
  out->append(", \"computed\": ");
  AppendNumber(out, facts.computed);
  out->append(facts.crc == CrcVerdict::kMatches ? ", \"matches\": true}}"
                                                : ", \"matches\": false}}");
}

void AppendCsvEntry(std::string* out, const Entry& entry) {
  out->append(KindName(entry.kind));
  for (const std::string* text : {&entry.address, &entry.name, &entry.location}) {
    out->push_back(',');
    AppendCsvField(out, Cp437ToUtf8(*text, Controls::kKept));
  }
  const Counts& c = entry.counts;
  for (const uint64_t value : {c.nodes, c.total, c.hub, c.pvt, c.hold, c.down}) {
    out->push_back(',');
    AppendNumber(out, value);
  }
  out->append("\r\n");
}

}  // namespace publish
