#include "publish/network.h"

#include <algorithm>
#include <utility>

namespace publish {
namespace {

bool Shown(Kind kind, Mode mode) {
  switch (mode) {
    case Mode::kAll: return kind != Kind::kNode;
    case Mode::kRegions: return kind == Kind::kZone || kind == Kind::kRegion;
    case Mode::kZones: return kind == Kind::kZone;
  }
  return true;
}

// The count that a node line's status adds to besides the total, if any.
uint64_t Counts::*StatusCount(NodeStatus status) {
  switch (status) {
    case NodeStatus::kHub: return &Counts::hub;
    case NodeStatus::kPvt: return &Counts::pvt;
    case NodeStatus::kHold: return &Counts::hold;
    case NodeStatus::kDown: return &Counts::down;
    default: return nullptr;
  }
}

// `field` into `out`, every underscore a blank, in the room `out` has.
void AssignBlanked(std::string* out, std::string_view field) {
  out->assign(field);
  std::replace(out->begin(), out->end(), '_', ' ');
}

// The line's own fields into `node`, each field in the room it had (a node's
// entry is made again for every node line published).
void FillNodeFields(const NodeLine& line, const Placement& place, NodeFields* node) {
  AddressBuffer address;
  node->node.assign(place.address ? WriteAddress(*place.address, &address) : std::string_view());
  node->status.assign(line.shown_status());
  AssignBlanked(&node->sysop, line.sysop());
  node->phone.assign(line.phone());
  node->speed.assign(line.speed());
  node->flags.resize(line.flag_count());
  for (size_t i = 0; i < line.flag_count(); ++i) node->flags[i].assign(line.flag(i));
  node->internet.resize(line.service_count());
  for (size_t i = 0; i < line.service_count(); ++i) {
    const InternetService service = line.service(i);
    NodeService& to = node->internet[i];
    to.protocol = service.protocol;
    to.port = service.port;
    to.host_name.assign(service.host_name);
  }
  node->zone = place.zone;
  node->region = place.region;
  node->net = place.net;
  node->shared_address = place.shared;
  node->from.clear();
  node->to.clear();
}

// HeldBytes of the entry that the node line at `place` becomes, without
// making it.
uint64_t HeldBytesOfNode(const NodeLine& line, const Placement& place) {
  AddressBuffer text;
  const size_t address = place.address ? WriteAddress(*place.address, &text).size() : 0;
  const size_t status = line.shown_status().size();
  uint64_t bytes = sizeof(Entry) + 2 * address + line.name().size() + line.location().size() +
                   sizeof(NodeFields) + status + line.sysop().size() + line.phone().size() +
                   line.speed().size();
  for (size_t i = 0; i < line.flag_count(); ++i) bytes += sizeof(std::string) + line.flag(i).size();
  for (size_t i = 0; i < line.service_count(); ++i)
    bytes += sizeof(NodeService) + line.service(i).host_name.size();
  return bytes;
}

}  // namespace

NodeFields NodeFieldsOf(const NodeLine& line, const Placement& place) {
  NodeFields node;
  FillNodeFields(line, place, &node);
  return node;
}

NetworkCounter::NetworkCounter(Mode mode, Take take, uint64_t most_held)
    : mode_(mode), take_(std::move(take)), most_held_(most_held) {}

void NetworkCounter::PublishNodes(LineProblems problems, Wanted wanted, MayWant may_want) {
  nodes_ = true;
  problems_ = std::move(problems);
  wanted_ = std::move(wanted);
  may_want_ = wanted_ ? std::move(may_want) : MayWant();
}

Placement NetworkCounter::PlaceNode(NodeLine& reader, std::string_view line) {
  reader.Read(line);
  const Placement place = tracker_.Place(reader);
  if ((!reader.problems().empty() || place.duplicate) && problems_)
    problems_(reader, place.duplicate);
  return place;
}

Refusal NetworkCounter::Record(Kind kind, std::string_view number, std::string_view name,
                               std::string_view location, std::string_view line) {
  if (kind == Kind::kNode) return Line(line);
  ++totals_.nodes;
  NodeFields node;
  if (nodes_) node = NodeFieldsOf(reader_, PlaceNode(reader_, line));
  switch (kind) {
    case Kind::kZone: {
      if (Refusal refusal = Flush(); !refusal.empty()) return refusal;
      zone_.assign(number);
      zone_at_ = Open(kind, zone_, name, location);
      ++totals_.zones;
      break;
    }
    case Kind::kRegion:
      region_ = host_ = kNone;
      region_ = Open(kind, zone_ + ":" + std::string(number), name, location);
      ++totals_.regions;
      break;
    case Kind::kHost:
      host_ = kNone;
      host_ = Open(kind, zone_ + ":" + std::string(number), name, location);
      ++totals_.hosts;
      break;
    case Kind::kNode: break;  // taken as any other line, above
  }
  if (nodes_) {
    Entry& entry = records_.back();
    held_bytes_ -= HeldBytes(entry);
    entry.node_fields = std::make_shared<const NodeFields>(std::move(node));
    held_bytes_ += HeldBytes(entry);
  }
  return Held();
}

Refusal NetworkCounter::Held() {
  if (held_bytes_ <= most_held_) return Refusal();
  return "zone " + zone_ + " holds more than " + std::to_string(most_held_ >> 20) +
         " MB of entries to publish: more than any nodelist holds";
}

Refusal NetworkCounter::Line(std::string_view line) {
  const std::optional<NodeStatus> status = NodeLineStatus(line);
  if (!status) return Refusal();
  ++totals_.nodes;
  // Node lines ahead of every record belong to no entry.
  if (direct_ != kNone) ++records_[direct_].counts.nodes;
  uint64_t Counts::*const status_count = StatusCount(*status);
  for (size_t at : {zone_at_, region_, host_}) {
    if (at == kNone) continue;
    Counts& counts = records_[at].counts;
    ++counts.total;
    if (status_count != nullptr) ++(counts.*status_count);
  }
  if (!nodes_) return Refusal();
  // A search places a line with nothing wrong in it unread (but for its
  // address, which may stand on an earlier line), and reads it only where it
  // may be wanted.
  Placement place;
  const std::optional<uint16_t> number = may_want_ ? NumberOfPlainLine(line) : std::nullopt;
  if (number) {
    place = tracker_.Place(*status, number);
    if (!place.duplicate && !may_want_(line, place)) return Refusal();
  }
  // Read into the room of a line held in an earlier zone, and held as it was
  // read: its entry is made only as it is handed on.
  if (lines_held_ == lines_.size()) lines_.emplace_back();
  NodeLine& read = lines_[lines_held_];
  if (number) {
    read.Read(line);
    if (place.duplicate && problems_) problems_(read, true);
  } else {
    place = PlaceNode(read, line);
  }
  if (wanted_ && !wanted_(read, place)) return Refusal();
  held_.push_back({kNoEntry, lines_held_++, place});
  held_bytes_ += HeldBytesOfNode(read, place);
  return Held();
}

Refusal NetworkCounter::End() { return Flush(); }

// An entry of its own, counted in its own scope and in those around it;
// where it stands in `held_`.
size_t NetworkCounter::Open(Kind kind, std::string address, std::string_view name,
                            std::string_view location) {
  for (size_t at : {zone_at_, region_})
    if (at != kNone) ++records_[at].counts.total;
  held_.push_back({records_.size(), 0, Placement()});
  Entry& entry = records_.emplace_back();
  entry.kind = kind;
  entry.address = std::move(address);
  entry.name.assign(name);
  entry.location.assign(location);
  entry.counts.total = 1;
  held_bytes_ += HeldBytes(entry);
  direct_ = records_.size() - 1;
  return direct_;
}

Refusal NetworkCounter::Flush() {
  Refusal refusal;
  for (const Waiting& held : held_) {
    if (held.record != kNoEntry) {
      const Entry& entry = records_[held.record];
      if (nodes_ || Shown(entry.kind, mode_)) refusal = take_(entry);
    } else {
      const NodeLine& line = lines_[held.line];
      refusal = take_line_ ? take_line_(line, held.place) : take_(NodeEntry(line, held.place));
    }
    if (!refusal.empty()) break;
  }
  held_.clear();
  records_.clear();
  lines_held_ = 0;
  held_bytes_ = 0;
  zone_at_ = region_ = host_ = direct_ = kNone;
  return refusal;
}

// The entry of a node line held: made in the room of the one before it,
// unless what it was handed to keeps its fields.
const Entry& NetworkCounter::NodeEntry(const NodeLine& line, const Placement& place) {
  if (fields_ == nullptr || fields_.use_count() > 2) {
    fields_ = std::make_shared<NodeFields>();
    node_.node_fields = fields_;
  }
  FillNodeFields(line, place, fields_.get());
  node_.kind = Kind::kNode;
  node_.address.assign(fields_->node);
  AssignBlanked(&node_.name, line.name());
  AssignBlanked(&node_.location, line.location());
  return node_;
}

}  // namespace publish
