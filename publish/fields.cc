#include "publish/fields.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "publish/encoding.h"

namespace publish {
namespace {

void AppendNumber(std::string* out, uint64_t number) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  out->append(digits, static_cast<size_t>(end - digits));
}

void AppendJsonText(std::string* out, std::string_view list_bytes) {
  AppendJsonCp437(out, list_bytes);
}

// JSON appended to a string.
class JsonStringWriter {
 public:
  explicit JsonStringWriter(std::string* out) : out_(out) {}
  void Put(std::string_view text) { out_->append(text); }
  void Text(std::string_view list_bytes) { AppendJsonCp437(out_, list_bytes); }
  void Blanked(std::string_view list_bytes) { AppendJsonCp437Blanked(out_, list_bytes); }
  void Number(uint64_t number) { AppendNumber(out_, number); }

 private:
  std::string* out_;
};

// A node line's JSON written into room made for it beforehand
// (JsonRoomOfNodeLine): no append asks for room of its own.
class JsonRoomWriter {
 public:
  explicit JsonRoomWriter(char* at) : at_(at) {}
  char* end() const { return at_; }

  template <size_t size>
  void Put(const char (&literal)[size]) {
    std::memcpy(at_, literal, size - 1);
    at_ += size - 1;
  }
  void Put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void Text(std::string_view list_bytes) { at_ = PutJsonCp437(at_, list_bytes); }
  void Blanked(std::string_view list_bytes) { at_ = PutJsonCp437Blanked(at_, list_bytes); }
  void Number(uint64_t number) { at_ = std::to_chars(at_, at_ + 20, number).ptr; }

 private:
  char* at_;
};

template <typename Out>
void WriteNumberOrNull(Out& out, const std::optional<uint16_t>& number) {
  if (number) {
    out.Number(*number);
  } else {
    out.Put("null");
  }
}

// A node's internet service as JSON shows it, from either form of the node.
struct JsonService {
  Protocol protocol;
  std::string_view host_name;
  uint16_t port;
};

// What a node's JSON shows after its name and location, from either form of
// the node: a node entry's fields, or a node line's as listed (its sysop's
// underscores still to be written as blanks).
struct JsonNodeFields {
  std::string_view node, status, sysop, phone, speed;
  bool as_listed;
  size_t flag_count, service_count;
  std::optional<uint16_t> zone, region, net;
};

// The node's fields, flags, internet services and what it lies in, as the
// JSON of a node entry and of a node line read both write them, into either
// writer: `flag(i)` and `service(i)` read the one form or the other.
template <typename Out, typename FlagAt, typename ServiceAt>
void WriteJsonNodeFields(Out& out, const JsonNodeFields& node, FlagAt flag, ServiceAt service) {
  out.Put(", \"node\": ");
  out.Text(node.node);
  out.Put(", \"status\": ");
  out.Text(node.status);
  out.Put(", \"sysop\": ");
  if (node.as_listed) {
    out.Blanked(node.sysop);
  } else {
    out.Text(node.sysop);
  }
  out.Put(", \"phone\": ");
  out.Text(node.phone);
  out.Put(", \"speed\": ");
  out.Text(node.speed);
  out.Put(", \"flags\": [");
  for (size_t i = 0; i < node.flag_count; ++i) {
    if (i > 0) out.Put(", ");
    out.Text(flag(i));
  }
  out.Put("], \"internet\": [");
  for (size_t i = 0; i < node.service_count; ++i) {
    const JsonService written = service(i);
    if (i > 0) out.Put(", ");
    out.Put("{\"protocol\": \"");
    out.Put(ProtocolName(written.protocol));
    out.Put("\", \"host\": ");
    out.Text(written.host_name);
    out.Put(", \"port\": ");
    out.Number(written.port);
    out.Put("}");
  }
  out.Put("], \"zone\": ");
  WriteNumberOrNull(out, node.zone);
  out.Put(", \"region\": ");
  WriteNumberOrNull(out, node.region);
  out.Put(", \"net\": ");
  WriteNumberOrNull(out, node.net);
}

void AppendJsonNode(std::string* out, const NodeFields& node) {
  JsonStringWriter writer(out);
  WriteJsonNodeFields(
      writer,
      JsonNodeFields{node.node, node.status, node.sysop, node.phone, node.speed, false,
                     node.flags.size(), node.internet.size(), node.zone, node.region, node.net},
      [&](size_t i) { return std::string_view(node.flags[i]); },
      [&](size_t i) {
        const NodeService& service = node.internet[i];
        return JsonService{service.protocol, service.host_name, service.port};
      });
  if (!node.is_version()) return;
  out->append(", \"from\": ");
  AppendJsonString(out, node.from);
  out->append(", \"to\": ");
  if (node.to.empty()) {
    out->append("null");
  } else {
    AppendJsonString(out, node.to);
  }
}

}  // namespace

const char kCsvHeader[] = "kind,address,name,location,nodes,total,hub,pvt,hold,down";
const char kCsvNodeColumns[] = ",node,status,sysop,phone,speed,flags,internet,zone,region,net";
const char kCsvVersionColumns[] = ",from,to";

std::string ServiceText(const NodeService& service) {
  const bool v6 = service.host_name.find(':') != std::string::npos;
  return std::string(ProtocolName(service.protocol)) + "://" + (v6 ? "[" : "") + service.host_name +
         (v6 ? "]" : "") + ":" + std::to_string(service.port);
}

std::string_view FileNameOnly(std::string_view name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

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
  // A version spans weeks: the counts are a week's, not its.
  if (entry.kind != Kind::kNode && !entry.node().is_version()) {
    const Counts& c = entry.counts;
    const std::pair<const char*, uint64_t> counts[] = {
        {", \"nodes\": ", c.nodes}, {", \"total\": ", c.total}, {", \"hub\": ", c.hub},
        {", \"pvt\": ", c.pvt},     {", \"hold\": ", c.hold},   {", \"down\": ", c.down}};
    for (const auto& [key, value] : counts) {
      out->append(key);
      AppendNumber(out, value);
    }
  }
  if (entry.has_node()) AppendJsonNode(out, entry.node());
  out->push_back('}');
}

namespace {

// The keys and punctuation of a node line's JSON besides its fields' bytes,
// and what a flag and a service add: more than they take.
constexpr size_t kNodeLineJsonFrame = 512;
constexpr size_t kFlagJsonFrame = 4;
constexpr size_t kServiceJsonFrame = 72;

}  // namespace

size_t JsonRoomOfNodeLine(const NodeLine& line) {
  size_t room = kNodeLineJsonFrame + JsonRoom(line.keyword().size()) +
                JsonRoom(line.name().size()) + JsonRoom(line.location().size()) +
                JsonRoom(line.sysop().size()) + JsonRoom(line.phone().size()) +
                JsonRoom(line.speed().size());
  for (size_t i = 0; i < line.flag_count(); ++i)
    room += kFlagJsonFrame + JsonRoom(line.flag(i).size());
  for (size_t i = 0; i < line.service_count(); ++i)
    room += kServiceJsonFrame + JsonRoom(line.service(i).host_name.size());
  return room;
}

char* PutJsonNodeLine(char* at, const NodeLine& line, const Placement& place) {
  AddressBuffer address;
  const std::string_view node =
      place.address ? WriteAddress(*place.address, &address) : std::string_view();
  JsonRoomWriter out(at);
  out.Put("{\"kind\": \"node\", \"address\": ");
  out.Text(node);
  out.Put(", \"name\": ");
  out.Blanked(line.name());
  out.Put(", \"location\": ");
  out.Blanked(line.location());
  WriteJsonNodeFields(
      out,
      JsonNodeFields{node, line.shown_status(), line.sysop(), line.phone(), line.speed(), true,
                     line.flag_count(), line.service_count(), place.zone, place.region, place.net},
      [&](size_t i) { return line.flag(i); },
      [&](size_t i) {
        const InternetService service = line.service(i);
        return JsonService{service.protocol, service.host_name, service.port};
      });
  out.Put("}");
  return out.end();
}

void AppendJsonNodeLine(std::string* out, const NodeLine& line, const Placement& place) {
  const size_t before = out->size();
  out->resize(before + JsonRoomOfNodeLine(line));
  char* const end = PutJsonNodeLine(out->data() + before, line, place);
  out->resize(static_cast<size_t>(end - out->data()));
}

void AppendJsonList(std::string* out, const ListFacts& facts) {
  out->append("{\"network\": ");
  if (facts.network.empty()) {
    out->append("null");
  } else {
    AppendJsonText(out, facts.network);
  }
  out->append(", \"files\": [");
  for (size_t i = 0; i < facts.files.size(); ++i) {
    if (i > 0) out->append(", ");
    AppendJsonString(out, FileNameToUtf8(FileNameOnly(facts.files[i]), Controls::kKept));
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

void AppendCsvEntry(std::string* out, const Entry& entry, bool nodes) {
  out->append(KindName(entry.kind));
  for (const std::string* text : {&entry.address, &entry.name, &entry.location}) {
    out->push_back(',');
    AppendCsvField(out, Cp437ToUtf8(*text, Controls::kKept));
  }
  const Counts& c = entry.counts;
  const bool counted = entry.kind != Kind::kNode && !entry.node().is_version();
  for (const uint64_t value : {c.nodes, c.total, c.hub, c.pvt, c.hold, c.down}) {
    out->push_back(',');
    if (counted) AppendNumber(out, value);
  }
  if (nodes) {
    const NodeFields& node = entry.node();
    for (const std::string* text :
         {&node.node, &node.status, &node.sysop, &node.phone, &node.speed}) {
      out->push_back(',');
      AppendCsvField(out, Cp437ToUtf8(*text, Controls::kKept));
    }
    // Flags hold no comma, services no blank: each column splits back.
    std::string list;
    for (const std::string& flag : node.flags) list.append(list.empty() ? "" : ",").append(flag);
    out->push_back(',');
    AppendCsvField(out, Cp437ToUtf8(list, Controls::kKept));
    list.clear();
    for (const NodeService& service : node.internet)
      list.append(list.empty() ? "" : " ").append(ServiceText(service));
    out->push_back(',');
    AppendCsvField(out, Cp437ToUtf8(list, Controls::kKept));
    for (const std::optional<uint16_t>* number : {&node.zone, &node.region, &node.net}) {
      out->push_back(',');
      if (*number) AppendNumber(out, **number);
    }
    if (node.is_version()) {
      for (const std::string* date : {&node.from, &node.to}) {
        out->push_back(',');
        AppendCsvField(out, *date);
      }
    }
  }
  out->append("\r\n");
}

}  // namespace publish
