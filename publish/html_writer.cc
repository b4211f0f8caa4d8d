#include "publish/html_writer.h"

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "publish/encoding.h"
#include "publish/fields.h"
#include "publish/page.h"

namespace publish {
namespace {

int Level(Kind kind) { return static_cast<int>(kind); }

// The chart's width in SVG units: about the phone's width in pixels, so that
// its 12-unit text reads at 12 pixels there and a little larger beside the
// tree on a desktop.
constexpr int kChartWidth = 360;
constexpr int kBarRow = 32;
// Labels longer than this (in characters) are cut, whole in their tooltip.
constexpr size_t kLabelLength = 42;
constexpr int kColours = 8;

struct Bar {
  std::string label;  // UTF-8, not yet escaped
  uint64_t total;
  int colour;
  uint64_t order;  // among the chart's scopes, in the list's order
};

// A chart shows at most this many bars, the largest scopes, in the list's
// order: a real list's zones and regions fit, and a list of thousands keeps
// both the page readable and what the writer holds bounded.
constexpr size_t kMostBars = 80;

// The bars of one chart, held down to the kMostBars largest as they come.
struct Chart {
  std::vector<Bar> bars;
  uint64_t seen = 0;

  void Add(Bar bar) {
    bar.order = seen++;
    bars.push_back(std::move(bar));
    if (bars.size() >= 2 * kMostBars) Keep();
  }
  // The largest, in the list's order (of two as large, the earlier).
  const std::vector<Bar>& Shown() {
    Keep();
    std::sort(bars.begin(), bars.end(),
              [](const Bar& a, const Bar& b) { return a.order < b.order; });
    return bars;
  }

 private:
  void Keep() {
    if (bars.size() <= kMostBars) return;
    std::nth_element(bars.begin(), bars.begin() + kMostBars, bars.end(),
                     [](const Bar& a, const Bar& b) {
                       return a.total != b.total ? a.total > b.total : a.order < b.order;
                     });
    bars.resize(kMostBars);
  }
};

size_t CharactersIn(std::string_view utf8) {
  size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string Shortened(const std::string& utf8) {
  if (CharactersIn(utf8) <= kLabelLength) return utf8;
  size_t characters = 0, at = 0;
  for (; at < utf8.size(); ++at) {
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80 && ++characters == kLabelLength) {
      break;
    }
  }
  return utf8.substr(0, at) + "\xE2\x80\xA6";  // an ellipsis
}

void AppendBars(std::string* out, std::string caption, const char* label, Chart& chart) {
  const std::vector<Bar>& bars = chart.Shown();
  if (bars.empty()) return;
  if (chart.seen > bars.size())
    caption += " (the " + std::to_string(bars.size()) + " largest of " + Grouped(chart.seen) + ")";
  uint64_t most = 1;
  for (const Bar& bar : bars) most = bar.total > most ? bar.total : most;
  const int height = static_cast<int>(bars.size()) * kBarRow;
  out->append("<figure><figcaption>");
  out->append(caption);
  out->append("</figcaption>\n<svg class=\"bars\" viewBox=\"0 0 " + std::to_string(kChartWidth) +
              " " + std::to_string(height) + "\" role=\"img\" aria-label=\"");
  out->append(label);
  out->append("\">\n");
  int y = 0;
  for (const Bar& bar : bars) {
    const std::string count = Grouped(bar.total);
    // At least a sliver for a non-empty scope, so that it is seen at all.
    double length = static_cast<double>(bar.total) * kChartWidth / static_cast<double>(most);
    if (bar.total > 0 && length < 2) length = 2;
    char width[32];
    std::snprintf(width, sizeof width, "%.4g", length);
    out->append("<g><title>");
    AppendHtml(out, bar.label);
    out->append(": " + count + " node lines</title><text x=\"0\" y=\"" + std::to_string(y + 13) +
                "\">");
    AppendHtml(out, Shortened(bar.label));
    out->append("</text><text class=\"v\" x=\"" + std::to_string(kChartWidth) + "\" y=\"" +
                std::to_string(y + 13) + "\" text-anchor=\"end\">" + count +
                "</text><rect class=\"track\" x=\"0\" y=\"" + std::to_string(y + 18) +
                "\" width=\"" + std::to_string(kChartWidth) +
                "\" height=\"8\" rx=\"4\"/><rect class=\"c" + std::to_string(bar.colour) +
                "\" x=\"0\" y=\"" + std::to_string(y + 18) + "\" width=\"" + std::string(width) +
                "\" height=\"8\" rx=\"4\"/></g>\n");
    y += kBarRow;
  }
  out->append("</svg></figure>\n");
}

// The tree is nested lists, zones open and regions closed: a zone or region
// becomes a <details> only when something stands under it, which the next
// entry tells; so each entry is written when the next one comes (or at the
// end), and the lists still open are closed as deeper levels end.
class HtmlWriter : public Writer, private TextWriter {
 public:
  HtmlWriter(Sink* sink, bool nodes, bool versions)
      : TextWriter(sink), nodes_(nodes || versions), versions_(versions) {}

  void Begin(const ListFacts& facts, Mode mode) override {
    const std::string date = IsoDate(facts);
    AppendPageStart(&text_, date.empty() ? "Nodelist" : "Nodelist of " + date, nodes_);
    text_.append("<header>\n<h1>Nodelist");
    const std::string when = DateAndDay(facts, "");
    if (!when.empty()) text_.append(" of " + when);
    text_.append("</h1>\n<p>");
    if (!facts.files.empty()) {
      AppendFilesRead(&text_, facts);
      text_.append(" \xC2\xB7 ");
    }
    text_.append(versions_                ? "every version of the nodes found"
                 : nodes_                 ? "every node"
                 : mode == Mode::kAll     ? "zones, regions and hosts"
                 : mode == Mode::kRegions ? "zones and regions"
                                          : "zones");
    text_.append(
        "</p>\n</header>\n<main>\n<section class=\"tree\" aria-labelledby=\"tree\">\n"
        "<h2 id=\"tree\">The network</h2>\n<p class=\"legend\">");
    text_.append(versions_ ? "Each version of a node as it was listed, oldest first, with the "
                             "weeks it was listed so."
                           : "Beside each: its node lines, itself included. Below: its place, the "
                             "nodes listed directly under it, and its Hub, Pvt, Hold and Down "
                             "lines.");
    text_.append("</p>\n");
    // Hidden until the search's script runs: without it, a field that
    // finds nothing would only mislead.
    if (nodes_) {
      text_.append(
          "<input type=\"search\" id=\"q\" hidden autocomplete=\"off\" "
          "aria-label=\"Find a node\" placeholder=\"Find a node: address, name or sysop\">\n"
          "<ol id=\"found\" aria-live=\"polite\"></ol>\n");
    }
    text_.append("<ul class=\"t\">\n");
    Flush();
  }

  void Add(const Entry& entry) override {
    // A history's versions: one item each, in the order found.
    if (versions_) {
      WriteNode(entry);
      Flush();
      return;
    }
    if (pending_) WritePending(Level(entry.kind) > Level(pending_entry_.kind));
    while (!open_.empty() && open_.back() >= Level(entry.kind)) Close();
    pending_entry_ = entry;
    pending_ = true;
    Remember(entry);
    Flush();
  }

  void End(const ListFacts& facts, const Totals& totals) override {
    if (pending_) WritePending(false);
    while (!open_.empty()) Close();
    text_.append("</ul>\n</section>\n<section class=\"facts\" aria-label=\"The list\">\n");
    text_.append("<ul class=\"tiles\">");
    AppendCrcTile(&text_, facts);
    const struct {
      uint64_t count;
      const char *one, *more;
    } tiles[] = {{totals.zones, "zone", "zones"},
                 {totals.regions, "region", "regions"},
                 {totals.hosts, "host", "hosts"},
                 {totals.nodes, "node line", "node lines"}};
    for (const auto& tile : tiles) {
      text_.append("<li><strong>" + Grouped(tile.count) + "</strong>" +
                   (tile.count == 1 ? tile.one : tile.more) + "</li>");
    }
    text_.append("</ul>\n</section>\n");
    if (zones_.seen > 0 || regions_.seen > 0) {
      text_.append(
          "<section class=\"chart\" aria-labelledby=\"chart\">\n<h2 id=\"chart\">Node "
          "lines</h2>\n");
      AppendBars(&text_, "Per zone", "Node lines per zone", zones_);
      AppendBars(&text_, "Per region", "Node lines per region", regions_);
      text_.append("</section>\n");
    }
    text_.append("</main>\n");
    AppendPageEnd(&text_, nodes_);
    Flush();
  }

 private:
  // `<li id="2:5020/0"`: the element a page's address opens at. An id
  // stands once in a page: a line whose address may stand on an earlier line
  // too carries it as `data-a`, for the search alone, and so does every
  // version of a history's node after its first.
  void OpenItem(const Entry& entry) {
    text_.append("<li");
    if (!entry.has_node() || entry.node().node.empty()) return;
    bool shared = entry.node().shared_address;
    if (versions_) {
      shared = entry.node().node == last_address_;
      last_address_ = entry.node().node;
    }
    text_.append(shared ? " data-a=\"" : " id=\"");
    text_.append(PageText(entry.node().node));
    text_.append("\"");
  }

  // A node of its own: its address (a link to itself), status, name, and
  // below them its place, sysop, phone, speed and flags.
  void WriteNode(const Entry& entry) {
    OpenItem(entry);
    text_.append(" class=\"o\">");
    const std::string address = PageText(entry.node().node);
    if (!address.empty()) text_.append("<a href=\"#" + address + "\">" + address + "</a> ");
    if (!entry.node().status.empty())
      text_.append("<span class=\"k\">" + PageText(entry.node().status) + "</span> ");
    text_.append("<span class=\"n\">" + PageText(entry.name) + "</span><span class=\"d\">");
    text_.append(NodeDetails(entry));
    text_.append("</span></li>\n");
  }

  // "Place · <em>Sysop</em> · phone · speed · flags", page text; of a
  // history's version, "· listed 1997-01-03 to 1997-01-10" (or "since").
  static std::string NodeDetails(const Entry& entry) {
    const NodeFields& node = entry.node();
    std::string flags;
    for (const std::string& flag : node.flags) flags.append(flags.empty() ? "" : ",").append(flag);
    std::string out = entry.kind == Kind::kNode || node.is_version()
                          ? PageText(entry.location) + " \xC2\xB7 "
                          : "";
    out += "<em>" + PageText(node.sysop) + "</em> \xC2\xB7 " + PageText(node.phone) + " \xC2\xB7 " +
           PageText(node.speed);
    if (!flags.empty()) out += " \xC2\xB7 " + PageText(flags);
    if (node.is_version()) {
      out += " \xC2\xB7 listed ";
      out += node.to.empty() ? "since " + PageText(node.from)
                             : PageText(node.from) + " to " + PageText(node.to);
    }
    return out;
  }

  void WritePending(bool has_children) {
    pending_ = false;
    if (pending_entry_.kind == Kind::kNode) {
      WriteNode(pending_entry_);
      return;
    }
    const std::string more = pending_entry_.has_node() ? NodeDetails(pending_entry_) : "";
    OpenItem(pending_entry_);
    if (!has_children) {
      text_.append("><div class=\"leaf\">");
      AppendRow(&text_, pending_entry_, more);
      text_.append("</div></li>\n");
      return;
    }
    text_.append(pending_entry_.kind == Kind::kZone ? "><details open><summary>"
                                                    : "><details><summary>");
    AppendRow(&text_, pending_entry_, more);
    text_.append("</summary>\n<ul>\n");
    open_.push_back(Level(pending_entry_.kind));
  }

  void Close() {
    text_.append("</ul>\n</details></li>\n");
    open_.pop_back();
  }

  void Remember(const Entry& entry) {
    if (entry.kind == Kind::kHost || entry.kind == Kind::kNode) return;
    const std::string address = Cp437ToUtf8(entry.address, Controls::kGlyphs);
    const std::string name = Cp437ToUtf8(entry.name, Controls::kGlyphs);
    if (entry.kind == Kind::kZone) {
      colour_ = static_cast<int>(zones_.seen % kColours);
      zones_.Add({"Zone " + address + " \xC2\xB7 " + name, entry.counts.total, colour_, 0});
    } else {
      regions_.Add({address + " \xC2\xB7 " + name, entry.counts.total, colour_, 0});
    }
  }

  Entry pending_entry_;
  bool pending_ = false;
  std::vector<int> open_;  // the levels of the <details> open, at most three
  Chart zones_, regions_;
  int colour_ = 0;  // the current zone's
  bool nodes_;
  bool versions_;
  std::string last_address_;  // of the version written last
};

}  // namespace

std::unique_ptr<Writer> NewHtmlWriter(Sink* sink, bool nodes, bool versions) {
  return std::make_unique<HtmlWriter>(sink, nodes, versions);
}

}  // namespace publish
