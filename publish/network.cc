#include "publish/network.h"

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

}  // namespace

NodeFields NodeFieldsOf(const NodeLine& line, const Placement& place) {
  NodeFields node;
  if (place.address) node.node = AddressText(*place.address);
  node.status = line.status() == NodeStatus::kUnknown ? std::string(line.keyword())
                                                      : std::string(NodeStatusName(line.status()));
  node.sysop = Blanked(line.sysop());
  node.phone.assign(line.phone());
  node.speed.assign(line.speed());
  node.flags.reserve(line.flag_count());
  for (size_t i = 0; i < line.flag_count(); ++i) node.flags.emplace_back(line.flag(i));
  node.internet.reserve(line.service_count());
  for (size_t i = 0; i < line.service_count(); ++i) {
    const InternetService service = line.service(i);
    node.internet.push_back({service.protocol, service.port, std::string(service.host_name)});
  }
  node.zone = place.zone;
  node.region = place.region;
  node.net = place.net;
  node.shared_address = place.shared;
  return node;
}

NetworkCounter::NetworkCounter(Mode mode, Take take, uint64_t most_held)
    : mode_(mode), take_(std::move(take)), most_held_(most_held) {}

void NetworkCounter::PublishNodes(LineProblems problems, Wanted wanted) {
  nodes_ = true;
  problems_ = std::move(problems);
  wanted_ = std::move(wanted);
}

Placement NetworkCounter::PlaceNode(std::string_view line) {
  reader_.Read(line);
  const Placement place = tracker_.Place(reader_);
  if ((!reader_.problems().empty() || place.duplicate) && problems_)
    problems_(reader_, place.duplicate);
  return place;
}

Refusal NetworkCounter::Record(Kind kind, std::string_view number, std::string_view name,
                               std::string_view location, std::string_view line) {
  if (kind == Kind::kNode) return Line(line);
  ++totals_.nodes;
  NodeFields node;
  if (nodes_) node = NodeFieldsOf(reader_, PlaceNode(line));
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
    Entry& entry = held_.back();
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
  if (!IsNodeLine(line)) return Refusal();
  ++totals_.nodes;
  // Node lines ahead of every record belong to no entry.
  if (direct_ != kNone) ++held_[direct_].counts.nodes;
  uint64_t Counts::*const status_count = StatusCount(StatusOf(line));
  for (size_t at : {zone_at_, region_, host_}) {
    if (at == kNone) continue;
    Counts& counts = held_[at].counts;
    ++counts.total;
    if (status_count != nullptr) ++(counts.*status_count);
  }
  if (!nodes_) return Refusal();
  const Placement place = PlaceNode(line);
  if (wanted_ && !wanted_(reader_, place)) return Refusal();
  Entry& entry = held_.emplace_back();
  entry.kind = Kind::kNode;
  entry.node_fields = std::make_shared<const NodeFields>(NodeFieldsOf(reader_, place));
  entry.address = entry.node().node;
  entry.name = Blanked(reader_.name());
  entry.location = Blanked(reader_.location());
  held_bytes_ += HeldBytes(entry);
  return Held();
}

Refusal NetworkCounter::End() { return Flush(); }

// An entry of its own, counted in its own scope and in those around it;
// where it stands in `held_`.
size_t NetworkCounter::Open(Kind kind, std::string address, std::string_view name,
                            std::string_view location) {
  for (size_t at : {zone_at_, region_})
    if (at != kNone) ++held_[at].counts.total;
  Entry& entry = held_.emplace_back();
  entry.kind = kind;
  entry.address = std::move(address);
  entry.name.assign(name);
  entry.location.assign(location);
  entry.counts.total = 1;
  held_bytes_ += HeldBytes(entry);
  direct_ = held_.size() - 1;
  return direct_;
}

Refusal NetworkCounter::Flush() {
  Refusal refusal;
  for (const Entry& entry : held_) {
    if (nodes_ || Shown(entry.kind, mode_)) refusal = take_(entry);
    if (!refusal.empty()) break;
  }
  held_.clear();
  held_bytes_ = 0;
  zone_at_ = region_ = host_ = direct_ = kNone;
  return refusal;
}

}  // namespace publish
