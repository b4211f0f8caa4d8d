// One node line of a list taken apart: its keyword, number, the six fields
// after them, its flags and the internet services they name; and the address
// each line stands for, followed line by line through the list.
//
// A node line is "keyword,number,name,location,sysop,phone,speed,flags...",
// an underscore standing for a blank. The internet flags (IBN, IFC, ITN, IFT,
// IVM) name a service; a value after the flag's colon is a port, a host, or
// host:port ([v6-address]:port for an IPv6 address). A service without a
// host of its own is reached at the host of the first INA flag; where the
// line has none, at its system name when that is an IP address or a domain
// name, as nodes reached over the internet used to list themselves; else its
// host is left empty. A service without a port has its protocol's well-known
// one.
//
// The list is untrusted: a line of any length and any bytes is read without
// failing. What cannot be read (a field missing, a number that is not one, a
// flag value empty, too long or not a port) is left out or kept as written,
// and named among the line's problems for the caller to warn with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/encoding.h"

namespace publish {

// The keyword as the list's format defines it, matched in any case. Boss and
// Point lines belong to point lists: they are no nodes of this list.
enum class NodeStatus : uint8_t {
  kNone,  // an empty keyword: an ordinary node
  kZone,
  kRegion,
  kHost,
  kHub,
  kPvt,
  kHold,
  kDown,
  kBoss,
  kPoint,
  kUnknown,  // a keyword the format does not have; the line counts as a node
};

// The keyword as the format writes it: "Zone", ..., "Down", "" for kNone;
// for kUnknown also "" (the line's own is NodeLine::keyword()).
std::string_view NodeStatusName(NodeStatus status);
inline bool IsNode(NodeStatus status) {
  return status != NodeStatus::kBoss && status != NodeStatus::kPoint;
}

// The status a line's keyword (its first field, blanks around it dropped)
// gives it, as NodeLine::Read reads it.
NodeStatus StatusOf(std::string_view line);

// Whether a line of the list, without its line end, is a node line: it is
// not empty, no comment (';'), not the end mark (Ctrl-Z), and its keyword
// IsNode. The one meaning: the counts, the entries and the search all ask it.
std::optional<NodeStatus> NodeLineStatus(std::string_view line);  // none for no node line
inline bool IsNodeLine(std::string_view line) { return NodeLineStatus(line).has_value(); }

// The number of a node line in which NodeLine::Read would find no problem,
// told from its bytes without reading it: its seven fields up to the speed
// are there, its number is one, and it holds no colon (every flag value that
// may be a problem follows one). None where that is not sure: Read tells.
std::optional<uint16_t> NumberOfPlainLine(std::string_view line);

enum class Protocol : uint8_t { kBinkp, kIfcico, kTelnet, kFtp, kVmodem };

std::string_view ProtocolName(Protocol protocol);  // "binkp", "ifcico", "telnet", "ftp", "vmodem"
std::string_view ProtocolFlag(Protocol protocol);  // "IBN", "IFC", "ITN", "IFT", "IVM"
uint16_t DefaultPort(Protocol protocol);           // 24554, 60179, 23, 21, 3141

// Where a service's host name was found.
enum class HostNameFrom : uint8_t { kFlag, kIna, kSystemName, kNowhere };

struct InternetService {
  Protocol protocol = Protocol::kBinkp;
  std::string_view host_name;  // empty when HostNameFrom::kNowhere
  uint16_t port = 0;
  HostNameFrom host_name_from = HostNameFrom::kNowhere;
};

enum class NodeProblemKind : uint8_t {
  kMissingFields,  // fewer than the seven fields up to the speed; the subject is the line
  kBadNumber,      // the number is empty, holds more than digits or exceeds 65535
  kEmptyValue,     // a flag ends in a colon: taken as the flag without a value
  kOverlongValue,  // a value beyond kMaxFlagValue: the flag names no service or host
  kBadPort,        // a port that is not one (not digits, 0, above 65535): the default stands
};

// The longest value that can be an address: a host name's 253 characters, or
// an IPv6 address, in brackets with a colon and a port. A value beyond it is
// no address, and would only swell every place that shows it.
constexpr size_t kMaxFlagValue = 253 + 2 + 6;

class NodeLine {
 public:
  struct Problem {
    NodeProblemKind kind;
    size_t at, size;  // the subject: the bytes of the line it concerns
  };

  // Takes `line` apart (one line of the list, its line end left off; a CR or
  // LF at its end is dropped). Whatever was read before is forgotten; the
  // object keeps its own copy, so it may outlive the line.
  void Read(std::string_view line);

  std::string_view text() const { return line_; }
  NodeStatus status() const { return status_; }
  std::string_view keyword() const { return View(keyword_); }  // as written
  // The status as every node published shows it: the format's word for it,
  // or the line's own keyword where the format has none.
  std::string_view shown_status() const {
    return status_ == NodeStatus::kUnknown ? keyword() : NodeStatusName(status_);
  }
  std::string_view number_text() const { return View(number_); }
  std::optional<uint16_t> number() const { return number_value_; }

  // As written, underscores kept (Blanked() shows them), without the blanks
  // and underscores at either end. Missing fields are empty.
  std::string_view name() const { return View(fields_[0]); }
  std::string_view location() const { return View(fields_[1]); }
  std::string_view sysop() const { return View(fields_[2]); }
  std::string_view phone() const { return View(fields_[3]); }
  std::string_view speed() const { return View(fields_[4]); }

  // Each flag as written, in the line's order; empty ones (",,") left out.
  size_t flag_count() const { return flags_.size(); }
  std::string_view flag(size_t i) const { return View(flags_[i]); }

  // One for every internet flag, in the order of the flags.
  size_t service_count() const { return services_.size(); }
  InternetService service(size_t i) const;

  const std::vector<Problem>& problems() const { return problems_; }
  // A problem in words, for a warning: the flag "IBN:h:x" has a port that is not one.
  // The subject's bytes are the list's (CP437).
  std::string Describe(const Problem& problem) const;

 private:
  struct Span {
    size_t at = 0, size = 0;
  };
  struct Service {
    Protocol protocol;
    Span host_name;
    uint16_t port;
    HostNameFrom host_name_from;
  };
  std::string_view View(Span span) const {
    return std::string_view(line_).substr(span.at, span.size);
  }
  void Note(NodeProblemKind kind, Span subject) {
    problems_.push_back({kind, subject.at, subject.size});
  }
  // The field `index` of the line (0 the keyword), by the commas found while
  // it is read.
  Span FieldAt(size_t index) const;
  // Without the blanks at either end, and the underscores where asked.
  Span Trimmed(Span field, bool underscores) const;
  void ReadFlags(size_t first);
  // The host name and the port of a flag's value, a port that is not one
  // named.
  void ReadValue(Span flag, Span value, Span* host_name, std::optional<uint16_t>* port);

  std::string line_;
  NodeStatus status_ = NodeStatus::kNone;
  Span keyword_, number_;
  std::optional<uint16_t> number_value_;
  Span fields_[5];
  std::vector<Span> flags_;
  std::vector<Service> services_;
  std::vector<Problem> problems_;
  size_t stop_count_ = 0;  // of fields, while the line is read
};

// A field as shown: every underscore a blank.
std::string Blanked(std::string_view field);
// The same as UTF-8 (the list is CP437), control characters as `controls` says.
std::string BlankedUtf8(std::string_view field, Controls controls);

struct NodeAddress {
  uint16_t zone = 0, net = 0, node = 0;
};
// "2:5020/1042"
std::string AddressText(const NodeAddress& address);
// The same into `text`, for what writes it for every node line without a
// string of its own: a view of `text`.
struct AddressBuffer {
  char text[3 * 5 + 2];
};
std::string_view WriteAddress(const NodeAddress& address, AddressBuffer* buffer);
// The numbers of an address written "Z:N/F" as AddressText writes it (no
// leading zeros, no sign, nothing after it); none for any other text.
std::optional<NodeAddress> NodeAddressOf(std::string_view text);

// Where a line stands in the list.
struct Placement {
  // The address, when the zone, the net and the line's number are known: not
  // before the first Zone line, nor after a Zone, Region or Host line whose
  // number could not be read, nor for a line whose own number could not.
  std::optional<NodeAddress> address;
  // What the line lies in. A zone's own nodes (after its Zone line, before a
  // Region line) lie in no region; a Zone, Region or Host line lies in the
  // net it opens.
  std::optional<uint16_t> zone, region, net;
  // The address was given to an earlier line. What is remembered is the
  // zones met, the nets of the zone under way and the nodes of the net under
  // way (8 KB each, whatever the list's size): a zone or a net listed twice is
  // told by its Zone, Region or Host line, not by each of its nodes again.
  bool duplicate = false;
  // The address may stand on another line too: it is a duplicate, a Region
  // or Host line going on with its zone's net stands at the Zone line's
  // Z:Z/0, or the line lies in a zone or net listed again (whose lines may
  // repeat those listed before). A page gives an element the address as its
  // id only where the address is the line's own.
  bool shared = false;
};

// Follows the list line by line: a Zone line is Z:Z/0, a Region line Z:R/0,
// a Host line Z:N/0, every other line Z:N/F with N the number of the last
// Zone, Region or Host line. Boss and Point lines stand nowhere and change
// nothing. A Region or Host line right after its Zone line with the zone's
// own number (a small network's one region) goes on with the zone's net.
class AddressTracker {
 public:
  Placement Place(const NodeLine& line) { return Place(line.status(), line.number()); }
  // The same of a line of this status and number, not read.
  Placement Place(NodeStatus status, std::optional<uint16_t> number);

 private:
  // 65536 bits: a number seen. Cleared only where set: a net's few
  // numbers lie in a few of its 1024 words, and a list clears them at every
  // net.
  struct Seen {
    static constexpr size_t kWords = 1024;
    std::vector<uint64_t> bits = std::vector<uint64_t>(kWords);
    size_t low = kWords, high = 0;  // the words set lie from low up to high
    bool TestAndSet(uint16_t n);
    void Clear();
  };
  std::optional<uint16_t> zone_, region_, net_;
  Seen zones_, nets_, nodes_;
  // The zone under way, or the net under way, is listed again.
  bool zone_again_ = false, net_again_ = false;
};

}  // namespace publish
