#include "publish/network.h"

#include <utility>

namespace publish {
namespace {

bool Shown(Kind kind, Mode mode) {
  switch (mode) {
    case Mode::kAll: return true;
    case Mode::kRegions: return kind != Kind::kHost;
    case Mode::kZones: return kind == Kind::kZone;
  }
  return true;
}

// The count that a node line's keyword (its first field, in any case) adds
// to besides the total, if any.
uint64_t Counts::*KeywordCount(std::string_view line) {
  const std::string_view keyword = line.substr(0, line.find(','));
  const auto is = [keyword](std::string_view word) {
    if (keyword.size() != word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      const char c = keyword[i];
      if ((c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != word[i]) return false;
    }
    return true;
  };
  if (is("HUB")) return &Counts::hub;
  if (is("PVT")) return &Counts::pvt;
  if (is("HOLD")) return &Counts::hold;
  if (is("DOWN")) return &Counts::down;
  return nullptr;
}

}  // namespace

bool IsNodeLine(std::string_view line) {
  return !line.empty() && line[0] != ';' && line[0] != '\x1A';
}

NetworkCounter::NetworkCounter(Mode mode, Take take, uint64_t most_held)
    : mode_(mode), take_(std::move(take)), most_held_(most_held) {}

Refusal NetworkCounter::Record(Kind kind, std::string_view number, std::string_view name,
                               std::string_view location) {
  ++totals_.nodes;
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
  }
  if (held_bytes_ <= most_held_) return Refusal();
  return "zone " + zone_ + " holds more than " + std::to_string(most_held_ >> 20) +
         " MB of entries to publish: more than any nodelist holds";
}

void NetworkCounter::Line(std::string_view line) {
  if (!IsNodeLine(line)) return;
  ++totals_.nodes;
  // Node lines ahead of every record belong to no entry.
  if (direct_ != kNone) ++held_[direct_].counts.nodes;
  uint64_t Counts::*const keyword_count = KeywordCount(line);
  for (size_t at : {zone_at_, region_, host_}) {
    if (at == kNone) continue;
    Counts& counts = held_[at].counts;
    ++counts.total;
    if (keyword_count != nullptr) ++(counts.*keyword_count);
  }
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
    if (Shown(entry.kind, mode_)) refusal = take_(entry);
    if (!refusal.empty()) break;
  }
  held_.clear();
  held_bytes_ = 0;
  zone_at_ = region_ = host_ = direct_ = kNone;
  return refusal;
}

}  // namespace publish
