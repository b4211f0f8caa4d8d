#include "publish/find.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "publish/changes.h"
#include "publish/encoding.h"
#include "publish/fields.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace publish {
namespace {

char Folded(char c) {
  if (c == '_') return ' ';
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string FoldedText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Folded(c);
  return out;
}

void AppendField(std::string* out, const char* label, std::string_view list_bytes) {
  out->append(label);
  AppendListText(out, list_bytes);
  out->append("\r\n");
}

std::string Number(const std::optional<uint16_t>& number) {
  return number ? std::to_string(*number) : std::string("-");
}

class NodeTextWriter : public Writer, private TextWriter {
 public:
  explicit NodeTextWriter(Sink* sink) : TextWriter(sink) {}
  void Begin(const ListFacts&, Mode) override {}
  void Add(const Entry& entry) override {
    if (!entry.has_node()) return;
    if (!first_) text_.append("\r\n");
    first_ = false;
    AppendNodeBlock(&text_, entry);
    Flush();
  }
  void End(const ListFacts&, const Totals&) override {}

 private:
  bool first_ = true;
};

// "Name [Place], Down, sysop Sysop, phone, speed, flags": what a version was.
std::string VersionText(const Entry& entry) {
  const NodeFields& node = entry.node();
  std::string text;
  AppendListText(&text, entry.name);
  text.append(" [");
  AppendListText(&text, entry.location);
  text.append("]");
  std::string flags;
  for (const std::string& flag : node.flags) flags.append(flags.empty() ? "" : ",").append(flag);
  for (const auto& [label, value] : {std::pair<const char*, const std::string*>{"", &node.status},
                                     {"sysop ", &node.sysop},
                                     {"", &node.phone},
                                     {"", &node.speed},
                                     {"", &flags}}) {
    if (value->empty()) continue;
    text.append(", ").append(label);
    AppendListText(&text, *value);
  }
  return text;
}

class TimelineWriter : public Writer, private TextWriter {
 public:
  TimelineWriter(Sink* sink, std::vector<std::string> weeks)
      : TextWriter(sink), weeks_(std::move(weeks)) {}
  void Begin(const ListFacts&, Mode) override {}
  void Add(const Entry& entry) override {
    if (!entry.has_node()) return;
    const NodeFields& node = entry.node();
    if (node.node != address_ || !open_) {
      EndNode();
      if (!first_) text_.append("\r\n");
      first_ = false;
      std::string header = "Node ";
      AppendListText(&header, node.node.empty() ? std::string("(no address)") : node.node);
      AppendWrapped(&text_, header);
      address_ = node.node;
      open_ = true;
    } else if (!ListedAfter(last_to_, node.from)) {
      Piece("then gone");
    }
    Piece((node.to.empty() ? "since " + node.from : node.from + " to " + node.to) + ": " +
          VersionText(entry));
    last_to_ = node.to;
    Flush();
  }
  void End(const ListFacts&, const Totals&) override {
    EndNode();
    Flush();
  }

 private:
  // Whether the week recorded after `to` is `from`: the node listed on.
  bool ListedAfter(const std::string& to, const std::string& from) const {
    const auto at = std::upper_bound(weeks_.begin(), weeks_.end(), to);
    return at != weeks_.end() && *at == from;
  }
  // A piece of the timeline: the one before it is written, with its ";".
  void Piece(std::string piece) {
    if (!held_.empty()) AppendWrapped(&text_, held_ + ";");
    held_ = std::move(piece);
  }
  void EndNode() {
    if (!open_) return;
    if (!last_to_.empty()) Piece("then gone");
    AppendWrapped(&text_, held_);
    held_.clear();
    open_ = false;
  }

  std::vector<std::string> weeks_;
  std::string address_;  // of the node under way
  std::string last_to_;  // its last version's
  std::string held_;     // its last piece, not yet written
  bool open_ = false;
  bool first_ = true;
};

}  // namespace

NodeQuery::NodeQuery(std::string_view what) : address_(what), folded_(FoldedText(what)) {
  for (const char c : what) ascii_ = ascii_ && static_cast<unsigned char>(c) < 0x80;
  numbers_ = NodeAddressOf(address_);
}

bool NodeQuery::Holds(std::string_view list_bytes) const {
  if (folded_.empty()) return false;
  // A byte beyond ASCII matches none of an ASCII query's: the bytes as they are.
  const std::string text =
      FoldedText(ascii_ ? list_bytes : Cp437ToUtf8(list_bytes, Controls::kKept));
  return text.find(folded_) != std::string::npos;
}

bool NodeQuery::Matches(const Entry& entry) const {
  if (!entry.has_node()) return false;
  return (!entry.node().node.empty() && entry.node().node == address_) || Holds(entry.name) ||
         Holds(entry.node().sysop);
}

bool NodeQuery::BytesHold(std::string_view bytes) const {
  const size_t size = folded_.size();
  if (bytes.size() < size) return false;
  const size_t last = bytes.size() - size;  // the last place the text may start
  const char* const at = bytes.data();
  const auto holds_at = [&](size_t from) {
    for (size_t i = 0; i < size; ++i)
      if (Folded(at[from + i]) != folded_[i]) return false;
    return true;
  };
  size_t from = 0;
#if defined(__SSE2__)
  // Sixteen places at a time: those where the text's first two characters
  // stand (its one, where it has one) are compared whole.
  // A character of the text is found as either byte that folds to it.
  struct Either {
    __m128i one, other;
  };
  const auto either = [](char c) {
    const char other = c == ' ' ? '_' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
    return Either{_mm_set1_epi8(c), _mm_set1_epi8(other)};
  };
  const auto stands = [](const char* bytes, const Either& c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, c.one), _mm_cmpeq_epi8(v, c.other))));
  };
  const Either first = either(folded_[0]);
  const Either second = either(size > 1 ? folded_[1] : folded_[0]);
  const size_t step = size > 1 ? 1 : 0;  // where the second character lies
  // The places from `start` where both stand, those below bit `kept`'s left out.
  const auto places_from = [&](size_t start, unsigned kept) {
    unsigned places = stands(at + start, first) & kept;
    if (places == 0) return false;
    places &= stands(at + start + step, second);
    for (; places != 0; places &= places - 1) {
      const size_t place = start + static_cast<size_t>(__builtin_ctz(places));
      if (place <= last && holds_at(place)) return true;
    }
    return false;
  };
  for (; from + 16 + step <= bytes.size() && from <= last; from += 16)
    if (places_from(from, 0xFFFF)) return true;
  // The places left through the sixteen that end where the last may start.
  if (from <= last && bytes.size() >= 16 + step) {
    const size_t start = bytes.size() - 16 - step;
    return places_from(start, 0xFFFFu << (from - start) & 0xFFFF);
  }
#endif
  for (; from <= last; ++from)
    if (holds_at(from)) return true;
  return false;
}

bool NodeQuery::FieldHolds(std::string_view field) const {
  if (folded_.empty()) return false;
  if (ascii_) {
    // Folding maps underscores to blanks as Blanked does.
    // Compared where the first character matches, folded as it is read.
    if (field.size() < folded_.size()) return false;
    const size_t last = field.size() - folded_.size();
    const char first = folded_[0];
    for (size_t at = 0; at <= last; ++at) {
      if (Folded(field[at]) != first) continue;
      size_t i = 1;
      while (i < folded_.size() && Folded(field[at + i]) == folded_[i]) ++i;
      if (i == folded_.size()) return true;
    }
    return false;
  }
  return Holds(Blanked(field));
}

bool NodeQuery::AtAddress(const Placement& place) const {
  return place.address && numbers_ && place.address->zone == numbers_->zone &&
         place.address->net == numbers_->net && place.address->node == numbers_->node;
}

bool NodeQuery::MatchesLine(const NodeLine& line, const Placement& place) const {
  return AtAddress(place) || FieldHolds(line.name()) || FieldHolds(line.sysop());
}

bool NodeQuery::MayMatchBytes(std::string_view line, const Placement& place) const {
  if (AtAddress(place)) return true;
  if (folded_.empty()) return false;
  // A letter beyond ASCII is matched through its UTF-8: Holds tells.
  if (!ascii_) return true;
  return BytesHold(line);
}

void AppendNodeBlock(std::string* out, const Entry& entry) {
  const NodeFields& node = entry.node();
  AppendField(out, "Node:      ", node.node.empty() ? std::string("(no address)") : node.node);
  AppendField(out, "Status:    ", node.status.empty() ? std::string("(none)") : node.status);
  AppendField(out, "Name:      ", entry.name);
  AppendField(out, "Location:  ", entry.location);
  AppendField(out, "Sysop:     ", node.sysop);
  AppendField(out, "Phone:     ", node.phone);
  AppendField(out, "Speed:     ", node.speed);
  std::string flags;
  for (const std::string& flag : node.flags) flags.append(flags.empty() ? "" : ",").append(flag);
  AppendField(out, "Flags:     ", flags);
  if (node.internet.empty()) {
    out->append("Internet:  none\r\n");
  } else {
    for (size_t i = 0; i < node.internet.size(); ++i) {
      const NodeService& service = node.internet[i];
      std::string words(ProtocolName(service.protocol));
      words += " (" + std::string(ProtocolFlag(service.protocol)) + ") at ";
      words += service.host_name.empty() ? std::string("no host named") : service.host_name;
      words += ", port " + std::to_string(service.port);
      AppendField(out, i == 0 ? "Internet:  " : "           ", words);
    }
  }
  out->append("Lies in:   zone " + Number(node.zone) + ", region " + Number(node.region) +
              ", net " + Number(node.net) + "\r\n");
}

std::unique_ptr<Writer> NewNodeTextWriter(Sink* sink) {
  return std::make_unique<NodeTextWriter>(sink);
}

std::unique_ptr<Writer> NewTimelineWriter(Sink* sink, std::vector<std::string> weeks) {
  return std::make_unique<TimelineWriter>(sink, std::move(weeks));
}

}  // namespace publish
