// The node line read in one pass over its bytes: the seven fields up to the
// speed, then the flags, then the services' hosts settled once every flag is
// known (an INA flag may stand after the service it serves).
#include "publish/node_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace publish {
namespace {

// Folds ASCII letters alone, without the locale, so the list's CP437 bytes above 127 pass
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds `text` only: `lower` must already be in lower case, since a capital in it would match
// nothing.
bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (Lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits only, at most `limit`; nothing for anything else.
std::optional<uint32_t> Number(std::string_view text, uint32_t limit) {
  // Without this an empty field would come back as 0, a valid number.
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so no run of digits can wrap: with a limit of 65535 the value
    // reaches 655359 at most before it is refused.
    if (value > limit) return std::nullopt;
  }
  return value;
}

struct StatusWord {
  std::string_view lower;
  NodeStatus status;
};
// The words stand in lower case, as SameLetters needs. The empty one makes a keyword of nothing
// but blanks kNone too.
constexpr StatusWord kStatusWords[] = {
    {"", NodeStatus::kNone},       {"zone", NodeStatus::kZone}, {"region", NodeStatus::kRegion},
    {"host", NodeStatus::kHost},   {"hub", NodeStatus::kHub},   {"pvt", NodeStatus::kPvt},
    {"hold", NodeStatus::kHold},   {"down", NodeStatus::kDown}, {"boss", NodeStatus::kBoss},
    {"point", NodeStatus::kPoint},
};

struct ProtocolInfo {
  std::string_view name, flag, lower;
  uint16_t port;
};
// The rows stand in the order of enum Protocol: the lookups index the table by its value, and
// ReadFlags turns a row's place back into a Protocol. Change both together.
constexpr ProtocolInfo kProtocols[] = {
    {"binkp", "IBN", "ibn", 24554}, {"ifcico", "IFC", "ifc", 60179}, {"telnet", "ITN", "itn", 23},
    {"ftp", "IFT", "ift", 21},      {"vmodem", "IVM", "ivm", 3141},
};

// An IPv4 address, or a domain name of at least two labels whose last is not
// all digits: letters, digits and hyphens, no label empty, longer than 63 or
// beginning or ending with a hyphen.
bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t labels = 0, numeric = 0;
  bool last_numeric = false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view label =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty label stands for a dot at either end or two in a row.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    bool digits = true;
    for (char c : label) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!letter && !IsDigit(c) && c != '-') return false;
      digits = digits && IsDigit(c);
    }
    ++labels;
    // Counts the labels that fit an IPv4 byte: "255" does, "256" does not.
    if (digits && Number(label, 255)) ++numeric;
    last_numeric = digits;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels < 2) return false;
  // A last label of digits makes the text an IPv4 address or nothing: "1.2.3" fails by its three
  // labels, and a 300 among four leaves `numeric` at 3.
  return last_numeric ? labels == 4 && numeric == 4 : true;
}

// Where each field of the line being read ends: at a comma, the last at the
// line's end. The room stays from line to line; no line keeps it.
std::vector<size_t> field_ends;

}  // namespace

std::string_view NodeStatusName(NodeStatus status) {
  switch (status) {
    case NodeStatus::kZone: return "Zone";
    case NodeStatus::kRegion: return "Region";
    case NodeStatus::kHost: return "Host";
    case NodeStatus::kHub: return "Hub";
    case NodeStatus::kPvt: return "Pvt";
    case NodeStatus::kHold: return "Hold";
    case NodeStatus::kDown: return "Down";
    case NodeStatus::kBoss: return "Boss";
    case NodeStatus::kPoint: return "Point";
    case NodeStatus::kNone:
    case NodeStatus::kUnknown: break;
  }
  return "";
}

NodeStatus StatusOf(std::string_view line) {
  // The answer the table's empty row would give, without the search.
  if (!line.empty() && line[0] == ',') return NodeStatus::kNone;  // most lines
  // In a line without a comma find gives npos, and the whole line is the keyword.
  std::string_view keyword = line.substr(0, line.find(','));
  while (!keyword.empty() && keyword.front() == ' ') keyword.remove_prefix(1);
  while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
  for (const StatusWord& word : kStatusWords) {
    if (SameLetters(keyword, word.lower)) return word.status;
  }
  return NodeStatus::kUnknown;
}

std::optional<NodeStatus> NodeLineStatus(std::string_view line) {
  // Tested before the keyword is, since StatusOf would take a comment for an unknown keyword,
  // which counts as a node.
  if (line.empty() || line[0] == ';' || line[0] == '\x1A') return std::nullopt;
  const NodeStatus status = StatusOf(line);
  if (!IsNode(status)) return std::nullopt;
  return status;
}

// Walks the keyword and the number byte by byte, then only counts commas and looks for colons. It
// must not accept a line in which Read would note a problem; refusing a good one merely leaves it
// to Read.
std::optional<uint16_t> NumberOfPlainLine(std::string_view line) {
  const size_t end = line.size();
  if (end == 0 || line.back() == '\r' || line.back() == '\n') return std::nullopt;
  const char* const bytes = line.data();
  // The keyword, then the number between blanks, as Read trims it: one by one.
  size_t i = 0;
  while (i < end && bytes[i] != ',') {
    // The search for colons further down starts behind the number, so the keyword's own are caught
    // here.
    if (bytes[i] == ':') return std::nullopt;
    ++i;
  }
  if (i == end) return std::nullopt;
  ++i;
  while (i < end && bytes[i] == ' ') ++i;
  const size_t digits = i;
  uint32_t value = 0;
  for (; i < end && IsDigit(bytes[i]); ++i) {
    value = value * 10 + static_cast<uint32_t>(bytes[i] - '0');
    if (value > 65535) return std::nullopt;
  }
  if (i == digits) return std::nullopt;
  while (i < end && bytes[i] == ' ') ++i;
  // "12x" and "1 2" end here; Read finds no number in them either.
  if (i == end || bytes[i] != ',') return std::nullopt;
  ++i;
  // The rest: four more commas up to the speed, and no colon.
  int commas_wanted = 4;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i colon = _mm_set1_epi8(':');
  __m128i colons = _mm_setzero_si128();
  // `kept` has a bit for each byte whose comma may count, so that bytes loaded twice are not
  // counted twice. Colons need no mask: one seen twice refuses the line just the same.
  const auto piece = [&](const char* from, unsigned kept) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    colons = _mm_or_si128(colons, _mm_cmpeq_epi8(v, colon));
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma))) & kept;
    // Each round drops the lowest set bit, one comma, and the count stops at 0.
    for (; found != 0 && commas_wanted > 0; found &= found - 1) --commas_wanted;
  };
  for (; i + 16 <= end; i += 16) piece(bytes + i, 0xFFFF);
  // The last bytes through the sixteen that end with them (a colon before
  // them is the line's too).
  if (i < end && end >= 16) {
    // Only the end - i new bytes keep their bits. With end 40 and i 36 the piece holds bytes 24 to
    // 39, the shift is 12 and the mask 0xF000, which is bytes 36 to 39.
    piece(bytes + end - 16, 0xFFFFu << (16 - (end - i)) & 0xFFFF);
    i = end;
  }
  if (_mm_movemask_epi8(colons) != 0) return std::nullopt;
#endif
  // With SSE2 this loop has work only in a line shorter than sixteen bytes, where a piece ending
  // at the line's end would begin before its start.
  for (; i < end; ++i) {
    if (bytes[i] == ':') return std::nullopt;
    if (bytes[i] == ',') --commas_wanted;
  }
  // The count may have gone below 0 in the loop above: further commas belong to flags.
  if (commas_wanted > 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::string_view ProtocolName(Protocol protocol) {
  return kProtocols[static_cast<size_t>(protocol)].name;
}
std::string_view ProtocolFlag(Protocol protocol) {
  return kProtocols[static_cast<size_t>(protocol)].flag;
}
uint16_t DefaultPort(Protocol protocol) { return kProtocols[static_cast<size_t>(protocol)].port; }

// Parts are kept as offsets into line_, not as pointers, so they still hold when the object is
// copied.
void NodeLine::Read(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  line_.assign(line.data(), line.size());
  // All is cleared before the first return below, so a short line shows nothing of the one before
  // it.
  status_ = NodeStatus::kNone;
  keyword_ = number_ = Span{};
  number_value_.reset();
  for (Span& field : fields_) field = Span{};
  flags_.clear();
  services_.clear();
  problems_.clear();

  // The places of the commas, found in one pass (sixteen bytes at a time
  // where SSE2 is there), and the line's end after them: field i runs up to
  // ends[i].
  const size_t end = line_.size();
  std::vector<size_t>& ends = field_ends;
  // Room for the worst case, a line of nothing but commas, and its end.
  if (ends.size() < end + 1) ends.resize(end + 1);
  const char* const bytes = line_.data();
  size_t commas = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  for (; i + 16 <= end; i += 16) {
    unsigned found = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), comma)));
    // The lowest set bit is the leftmost comma, so the ends come out in rising order, as FieldAt
    // needs.
    for (; found != 0; found &= found - 1)
      ends[commas++] = i + static_cast<size_t>(__builtin_ctz(found));
  }
#endif
  for (; i < end; ++i)
    if (bytes[i] == ',') ends[commas++] = i;
  // Even an empty line thus has one field. ",1,N" gives the ends 0, 2 and 4 and a stop_count_ of
  // 3.
  ends[commas] = end;
  stop_count_ = commas + 1;

  keyword_ = Trimmed(FieldAt(0), false);
  status_ = StatusOf(View(keyword_));
  if (stop_count_ < 2) {
    Note(NodeProblemKind::kMissingFields, Span{0, end});
    return;
  }
  number_ = Trimmed(FieldAt(1), false);
  if (std::optional<uint32_t> value = Number(View(number_), 65535)) {
    number_value_ = static_cast<uint16_t>(*value);
  } else {
    // number_ keeps the text as written while number_value_ stays empty, and the reading goes on.
    Note(NodeProblemKind::kBadNumber, number_);
  }
  size_t fields = 0;
  for (Span& field : fields_) {
    if (fields + 2 >= stop_count_) break;
    // Name, location and sysop lose the underscores at their ends; phone and speed lose blanks
    // only.
    field = Trimmed(FieldAt(fields + 2), fields < 3);
    ++fields;
  }
  if (fields < 5) {
    Note(NodeProblemKind::kMissingFields, Span{0, end});
    return;
  }
  if (stop_count_ > 7) ReadFlags(7);
}

// Holds only while the line is being read and for an index below stop_count_, as the next Read
// overwrites the ends. In ",1,N" field 1 starts at 0 + 1 and ends at 2: the one byte "1".
NodeLine::Span NodeLine::FieldAt(size_t index) const {
  const size_t at = index == 0 ? 0 : field_ends[index - 1] + 1;
  return Span{at, field_ends[index] - at};
}

NodeLine::Span NodeLine::Trimmed(Span field, bool underscores) const {
  const auto strip = [&](char c) { return c == ' ' || (underscores && c == '_'); };
  while (field.size > 0 && strip(line_[field.at])) ++field.at, --field.size;
  while (field.size > 0 && strip(line_[field.at + field.size - 1])) --field.size;
  return field;
}

// Every internet flag, and INA, begins so: a flag that does not is none.
constexpr char kInternetFlagsBegin = 'i';
constexpr bool AllBeginSo() {
  for (const ProtocolInfo& info : kProtocols)
    if (info.lower.empty() || info.lower[0] != kInternetFlagsBegin) return false;
  return true;
}
// A protocol added with another first letter stops the build here; ReadFlags would pass over its
// flag.
static_assert(AllBeginSo(), "a protocol's flag begins otherwise");

// Needs fields_ filled already, since the system name is the last resort for a host.
void NodeLine::ReadFlags(size_t first) {
  const std::string_view line(line_);
  std::optional<Span> ina_host_name;
  for (size_t index = first; index < stop_count_; ++index) {
    const Span flag = Trimmed(FieldAt(index), false);
    if (flag.size == 0) continue;
    // Kept before its kind is looked at, so a flag refused below is still listed.
    flags_.push_back(flag);
    if (Lower(line[flag.at]) != kInternetFlagsBegin) continue;

    const std::string_view text = View(flag);
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const ProtocolInfo* protocol = nullptr;
    for (const ProtocolInfo& info : kProtocols) {
      if (SameLetters(name, info.lower)) protocol = &info;
    }
    const bool ina = SameLetters(name, "ina");
    if (protocol == nullptr && !ina) continue;

    Span host_name;
    std::optional<uint16_t> port;
    if (colon != std::string_view::npos) {
      const Span value{flag.at + colon + 1, flag.size - colon - 1};
      if (value.size == 0) {
        // The flag goes on from here: its service is added with the default port and no host of
        // its own.
        Note(NodeProblemKind::kEmptyValue, flag);
      } else if (value.size > kMaxFlagValue) {
        Note(NodeProblemKind::kOverlongValue, flag);
        continue;
      } else {
        ReadValue(flag, value, &host_name, &port);
      }
    }
    if (ina) {
      // An INA without a host, such as "INA:" or one with digits only, does not take the place; a
      // later one may.
      if (!ina_host_name && host_name.size > 0) ina_host_name = host_name;
      continue;
    }
    const Protocol which = static_cast<Protocol>(protocol - kProtocols);
    // An empty host, as in "[]:24555", counts as none and is settled in the loop below.
    services_.push_back({which, host_name, port.value_or(protocol->port),
                         host_name.size > 0 ? HostNameFrom::kFlag : HostNameFrom::kNowhere});
  }

  for (Service& service : services_) {
    if (service.host_name_from != HostNameFrom::kNowhere) continue;
    if (ina_host_name) {
      service.host_name = *ina_host_name;
      service.host_name_from = HostNameFrom::kIna;
    } else if (IsHostName(name())) {
      service.host_name = fields_[0];
      service.host_name_from = HostNameFrom::kSystemName;
    }
  }
}

// Sets only what it finds; what it leaves untouched means "not given" to ReadFlags. `value` must
// not be empty, as its first byte is read at once. `flag` serves only as the subject of a problem.
void NodeLine::ReadValue(Span flag, Span value, Span* host_name, std::optional<uint16_t>* port) {
  const std::string_view text = View(value);
  size_t port_at = std::string_view::npos;  // in `text`, past the colon
  if (text.front() == '[' && text.find(']') != std::string_view::npos) {
    const size_t close = text.find(']');
    *host_name = Span{value.at + 1, close - 1};
    if (close + 1 < text.size()) {
      // The host in the brackets stays: "[::1]x" keeps it and gets the default port.
      if (text[close + 1] != ':') {
        Note(NodeProblemKind::kBadPort, flag);
        return;
      }
      port_at = close + 2;
    }
  } else {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
      // Digits alone are a port: "ITN:2323" names no host.
      bool digits = std::all_of(text.begin(), text.end(), IsDigit);
      if (digits) {
        port_at = 0;
      } else {
        *host_name = value;
      }
    } else if (text.find(':', colon + 1) != std::string_view::npos) {
      *host_name = value;  // an IPv6 address, which a port would follow only in brackets
    } else {
      *host_name = Span{value.at, colon};
      port_at = colon + 1;
    }
  }
  if (port_at == std::string_view::npos) return;
  // Nothing may follow the colon, as in "h:"; Number then refuses the empty text. On failure *port
  // stays unset and ReadFlags puts in the default.
  if (std::optional<uint32_t> number = Number(text.substr(port_at), 65535); number && *number > 0) {
    *port = static_cast<uint16_t>(*number);
  } else {
    Note(NodeProblemKind::kBadPort, flag);
  }
}

// `i` must be below service_count(). The host name is a view into line_, good until the next Read.
InternetService NodeLine::service(size_t i) const {
  const Service& service = services_[i];
  return {service.protocol, View(service.host_name), service.port, service.host_name_from};
}

std::string NodeLine::Describe(const Problem& problem) const {
  // A subject is quoted whole up to a length that a warning's line can bear.
  constexpr size_t kQuoted = 60;
  // The problem must come from this object's last Read: its offsets are applied to the line held
  // now, and substr throws when one lies past the end.
  std::string_view subject = std::string_view(line_).substr(problem.at, problem.size);
  std::string quoted =
      "\"" + std::string(subject.substr(0, kQuoted)) + (subject.size() > kQuoted ? "...\"" : "\"");
  switch (problem.kind) {
    case NodeProblemKind::kMissingFields:
      return "the line has fewer than the 7 fields from keyword to speed";
    case NodeProblemKind::kBadNumber:
      return "the number " + quoted + " is not a number from 0 to 65535";
    case NodeProblemKind::kEmptyValue: return "the flag " + quoted + " has an empty value";
    case NodeProblemKind::kOverlongValue:
      return "the flag " + quoted + " has a value longer than " + std::to_string(kMaxFlagValue) +
             " characters";
    case NodeProblemKind::kBadPort: return "the flag " + quoted + " has a port that is not one";
  }
  return "";
}

std::string Blanked(std::string_view field) {
  std::string text(field);
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

std::string BlankedUtf8(std::string_view field, Controls controls) {
  return Cp437ToUtf8(Blanked(field), controls);
}

std::optional<NodeAddress> NodeAddressOf(std::string_view text) {
  // sscanf needs a closing zero byte, which a view need not have.
  const std::string written(text);
  unsigned zone = 0, net = 0, node = 0;
  char end = 0;
  // Five digits at most are read for each number, so none overflows before the range test. The
  // last %c matches only when something follows the address, which makes the count 4.
  if (std::sscanf(written.c_str(), "%5u:%5u/%5u%c", &zone, &net, &node, &end) != 3 ||
      zone > 65535 || net > 65535 || node > 65535)
    return std::nullopt;
  const NodeAddress numbers{static_cast<uint16_t>(zone), static_cast<uint16_t>(net),
                            static_cast<uint16_t>(node)};
  // sscanf also takes leading blanks, signs and leading zeros. Writing the numbers anew shows
  // these up: "02:5/1" comes back as "2:5/1" and is refused.
  if (AddressText(numbers) != text) return std::nullopt;
  return numbers;
}

std::string AddressText(const NodeAddress& address) {
  AddressBuffer buffer;
  return std::string(WriteAddress(address, &buffer));
}

// The longest address, "65535:65535/65535", fills the buffer's 17 bytes exactly. No zero byte
// closes it, so only the view tells its length, and the view lasts no longer than `buffer`.
std::string_view WriteAddress(const NodeAddress& address, AddressBuffer* buffer) {
  // Into one buffer, not a string a number.
  char* const text = buffer->text;
  char* end = std::to_chars(text, text + sizeof buffer->text, address.zone).ptr;
  *end++ = ':';
  end = std::to_chars(end, text + sizeof buffer->text, address.net).ptr;
  *end++ = '/';
  end = std::to_chars(end, text + sizeof buffer->text, address.node).ptr;
  return std::string_view(text, static_cast<size_t>(end - text));
}

// Number 5020 is bit 28 of word 78, as 78 * 64 + 28 = 5020. Returns whether it was seen before.
bool AddressTracker::Seen::TestAndSet(uint16_t n) {
  const size_t at = n >> 6;
  low = std::min(low, at);
  high = std::max(high, at);
  uint64_t& word = bits[at];
  const uint64_t bit = uint64_t{1} << (n & 63);
  const bool was = (word & bit) != 0;
  word |= bit;
  return was;
}

void AddressTracker::Seen::Clear() {
  // Fails for an empty set, whose low is 1024 and high 0.
  if (low <= high)
    std::fill(bits.begin() + static_cast<ptrdiff_t>(low),
              bits.begin() + static_cast<ptrdiff_t>(high) + 1, 0);
  low = kWords;
  high = 0;
}

Placement AddressTracker::Place(NodeStatus status, std::optional<uint16_t> number) {
  Placement placement;
  if (!IsNode(status)) return placement;
  bool zones_own = false;
  switch (status) {
    case NodeStatus::kZone:
      // An unreadable number unsets zone and net, so the lines after it get no address.
      zone_ = number;
      region_.reset();
      net_ = number;
      // Nets count as repeated only within one zone, so they are forgotten here; zones_ is kept
      // for the whole list.
      nets_.Clear();
      nodes_.Clear();
      if (number) placement.duplicate = zones_.TestAndSet(*number);
      zone_again_ = net_again_ = placement.duplicate;
      break;
    // A region opens a net of its own number, so it goes on as a host does.
    case NodeStatus::kRegion: region_ = number; [[fallthrough]];
    case NodeStatus::kHost: {
      // Small networks number their one region as their zone: the same
      // coordinator, the zone's own net going on, no second Z:Z/0.
      zones_own = zone_ && number && net_ == zone_ && *number == *zone_;
      net_ = number;
      // The zone's own nodes stay remembered when its net goes on, so one listed again is still
      // told.
      if (!zones_own) nodes_.Clear();
      if (zone_ && number && !zones_own) placement.duplicate = nets_.TestAndSet(*number);
      if (!zones_own) net_again_ = zone_again_ || placement.duplicate;
      break;
    }
    default: break;
  }
  const bool opens_net =
      status == NodeStatus::kZone || status == NodeStatus::kRegion || status == NodeStatus::kHost;
  if (zone_ && net_ && number) {
    const uint16_t node = opens_net ? 0 : *number;
    placement.address = NodeAddress{*zone_, *net_, node};
    if (opens_net) {
      // Marks the zone's number as a net too: after Zone 7 and Host 8, a Host 7 is a duplicate.
      if (status == NodeStatus::kZone) nets_.TestAndSet(*number);
      // A later plain line numbered 0 is thereby a duplicate. The result is not used, as zones_
      // and nets_ have judged the opening line.
      nodes_.TestAndSet(0);
    } else {
      placement.duplicate = nodes_.TestAndSet(node);
    }
  }
  placement.shared = placement.duplicate || zones_own || net_again_;
  placement.zone = zone_;
  placement.region = region_;
  placement.net = net_;
  return placement;
}

}  // namespace publish
