#include "publish/page.h"

#include <cstdio>

#include "publish/encoding.h"
#include "publish/fields.h"

namespace publish {
namespace {

// Small enough to read at a glance; both colour schemes; the zones' colours
// (c0-c7) shared by the tree's bars and the chart.
constexpr char kStyle[] = R"(
:root{color-scheme:light dark;--bg:#f6f6f3;--card:#fff;--fg:#1f2328;--muted:#5d6670;--line:#dde1e5;
--ok:#1a7f37;--bad:#c9252d;--warn:#9a6700;--c0:#4e79a7;--c1:#e8762b;--c2:#d6474c;--c3:#4f9a47;
--c4:#a56b9a;--c5:#3e9d98;--c6:#c9a227;--c7:#8c6a55}
@media (prefers-color-scheme:dark){:root{--bg:#121519;--card:#1a1f25;--fg:#e5e8eb;--muted:#9aa3ad;
--line:#2d343c;--ok:#56d364;--bad:#ff7b72;--warn:#e3b341;--c0:#6f9bd1;--c1:#f59a55;--c2:#f07075;
--c3:#74c26b;--c4:#c793bd;--c5:#63c3bd;--c6:#e4c04d;--c7:#b8937b}}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0 auto;max-width:80rem;padding:1rem;background:var(--bg);color:var(--fg);
font:16px/1.45 system-ui,"Segoe UI",Roboto,"DejaVu Sans",sans-serif}
h1{font-size:1.5rem;line-height:1.2;margin:.25rem 0}
h2{font-size:.8rem;margin:0 0 .6rem;color:var(--muted);text-transform:uppercase;letter-spacing:.08em}
header p,footer{margin:0;color:var(--muted)}
footer{font-size:.8rem;margin-top:1.5rem;text-align:center}
main{display:grid;gap:1rem;margin-top:1rem;grid-template-areas:"facts" "tree" "chart"}
main>section{background:var(--card);border:1px solid var(--line);border-radius:.6rem;padding:1rem;
min-width:0}
main>.facts{grid-area:facts;background:none;border:0;padding:0}
.chart{grid-area:chart}.tree{grid-area:tree}
@media (min-width:60rem){main{grid-template-columns:minmax(0,2fr) minmax(0,3fr);
grid-template-areas:"facts facts" "chart tree";align-items:start}
main.changes{grid-template-columns:minmax(0,1fr);grid-template-areas:"facts" "tree"}}
.tiles{display:flex;flex-wrap:wrap;gap:.6rem;list-style:none;margin:0;padding:0}
.tiles li{flex:1 1 9rem;background:var(--card);border:1px solid var(--line);border-radius:.6rem;
padding:.55rem .8rem;color:var(--muted)}
.tiles strong{display:block;font-size:1.4rem;line-height:1.25;color:var(--fg);
font-variant-numeric:tabular-nums}
.tiles .crc{flex-basis:12rem}
.changes .tiles li{flex-basis:5.5rem}
.tiles .ok strong,.added .m,.tiles .added strong{color:var(--ok)}
.tiles .bad strong,.removed .m,.tiles .removed strong{color:var(--bad)}
.changed .m,.tiles .changed strong{color:var(--warn)}
.d+.d{font-style:italic}
.legend{margin:0 0 .6rem;color:var(--muted);font-size:.85rem}
ul.t,ul.t ul,ol.t{list-style:none;margin:0;padding:0}
ul.t ul{margin-left:.45rem;padding-left:.55rem;border-left:1px solid var(--line)}
summary,.leaf,ol.t li{display:flex;align-items:baseline;gap:.3rem}
summary{cursor:pointer;list-style:none}
summary::-webkit-details-marker{display:none}
summary::before,.leaf::before{content:"\25B8";flex:none;width:.8rem;color:var(--muted)}
.leaf::before{content:""}
details[open]>summary::before{content:"\25BE"}
summary:hover .n{text-decoration:underline}
.r{flex:1;min-width:0;display:grid;grid-template-columns:minmax(6.6em,max-content) minmax(0,1fr) auto;
column-gap:.6rem;padding:.3rem 0;border-bottom:1px solid var(--line)}
.h{display:contents}
.a{white-space:nowrap;font-variant-numeric:tabular-nums}
.k{color:var(--muted);font-size:.78em}
.n{overflow-wrap:anywhere}
.zone>.n,.zone>.a{font-weight:700}
.c{text-align:right;font-weight:600;font-variant-numeric:tabular-nums}
.d{grid-column:2/4;color:var(--muted);font-size:.85em;overflow-wrap:anywhere}
.m{flex:none;width:1rem;font-weight:700;text-align:center}
figure{margin:0 0 1.25rem}
figure:last-child{margin-bottom:0}
figcaption{font-weight:600;margin-bottom:.5rem}
svg.bars{display:block;width:100%;height:auto}
svg.bars text{font-size:12px;fill:var(--fg)}
svg.bars .v{fill:var(--muted)}
svg.bars .track{fill:var(--line)}
.c0{fill:var(--c0)}.c1{fill:var(--c1)}.c2{fill:var(--c2)}.c3{fill:var(--c3)}
.c4{fill:var(--c4)}.c5{fill:var(--c5)}.c6{fill:var(--c6)}.c7{fill:var(--c7)}
@media (max-width:40rem){body{padding:.75rem}main>section{padding:.8rem}h1{font-size:1.3rem}
.tiles .crc{flex-basis:100%}
.r{grid-template-columns:minmax(0,1fr) auto}.h{display:block}.a{margin-right:.3em}.d{grid-column:1/3}
svg.bars text{font-size:13px}}
#q{width:100%;font:inherit;padding:.4rem .6rem;margin-bottom:.5rem;border:1px solid var(--line);
border-radius:.4rem;background:var(--bg);color:var(--fg)}
#found{margin:0 0 .6rem;padding-left:1.2rem}#found:empty{display:none}
li.o{padding:.15rem 0 .15rem 1.1rem;border-bottom:1px solid var(--line);overflow-wrap:anywhere}
li.o>a{font-variant-numeric:tabular-nums;margin-right:.3em}
li.o em,.d em{font-style:normal;font-weight:600}
li.o .d{display:block}:target{background:var(--line)}
)";

// The page's search, the one script a page may run: the nodes found by
// address, name or sysop as one types (a line whose address stands on an
// earlier line too carries it as data-a, not as its id, and its result opens
// at that very line), and the tree opened at an address
// (page.html#2:5020/1042). It makes its results with the DOM's text, never
// markup, so nothing of the list can become script.
constexpr char kSearchScript[] = R"(
(function(){var q=document.getElementById('q'),f=document.getElementById('found'),all=null;
function reveal(e){for(var p=e.parentElement;p;p=p.parentElement)if(p.tagName==='DETAILS')p.open=true;
e.scrollIntoView();}
function show(id){var e=document.getElementById(id);if(e)reveal(e);}
function text(n,s){var e=n.querySelector(s);return e?e.textContent:'';}
function address(n){return n.id||n.getAttribute('data-a');}
function index(){all=[];var ns=document.querySelectorAll('li[id],li[data-a]');for(var i=0;i<ns.length;i++){
var n=ns[i];all.push([n,(address(n)+' '+text(n,'.n')+' '+text(n,'em')).toLowerCase().replace(/_/g,' ')]);}}
function follow(ev){if(!this.node.id){ev.preventDefault();reveal(this.node);}}
q.hidden=false;q.addEventListener('input',function(){if(!all)index();
var w=q.value.toLowerCase().replace(/_/g,' ').trim();f.textContent='';if(w.length<2)return;
for(var i=0,k=0;i<all.length&&k<50;i++){if(all[i][1].indexOf(w)<0)continue;
var n=all[i][0],li=document.createElement('li'),a=document.createElement('a');
a.href='#'+address(n);a.textContent=address(n)+' '+text(n,'.n')+(text(n,'em')?' \u00b7 '+text(n,'em'):'');
a.node=n;a.addEventListener('click',follow);li.appendChild(a);f.appendChild(li);k++;}});
function hash(){if(location.hash)show(decodeURIComponent(location.hash.slice(1)));}
window.addEventListener('hashchange',hash);hash();})();
)";

}  // namespace

// SHA-256 (FIPS 180-4), for the hashes a Content-Security-Policy names.
std::string Sha256(std::string_view bytes) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string message(bytes);
  const uint64_t bits = uint64_t{bytes.size()} * 8;
  message.push_back(static_cast<char>(0x80));
  while (message.size() % 64 != 56) message.push_back('\0');
  for (int i = 7; i >= 0; --i) message.push_back(static_cast<char>(bits >> (8 * i)));
  const auto rotate = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < message.size(); block += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      const auto* b = reinterpret_cast<const unsigned char*>(message.data() + block + 4 * i);
      w[i] = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 =
          hh + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 =
          (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    const uint32_t add[8] = {a, b, c, d, e, f, g, hh};
    for (int i = 0; i < 8; ++i) h[i] += add[i];
  }
  std::string digest;
  for (const uint32_t word : h)
    for (int i = 3; i >= 0; --i) digest.push_back(static_cast<char>(word >> (8 * i)));
  return digest;
}

std::string Base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (i + 1 < bytes.size()) n |= uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kDigits[n >> 18 & 63]);
    out.push_back(kDigits[n >> 12 & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[n & 63] : '=');
  }
  return out;
}

namespace {

constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Sakamoto's rule: 0 for Sunday.
int Weekday(int year, int month, int day) {
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

void AppendCount(std::string* out, uint64_t count, const char* word) {
  if (count == 0) return;
  out->append(" \xC2\xB7 ");  // a middle dot
  out->append(Grouped(count));
  out->push_back(' ');
  out->append(word);
}

}  // namespace

std::string PageText(std::string_view list_bytes) {
  std::string out;
  AppendHtml(&out, Cp437ToUtf8(list_bytes, Controls::kGlyphs));
  return out;
}

std::string Grouped(uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string LongDate(const ListFacts& facts) {
  if (facts.year == 0 || facts.month < 1 || facts.month > 12 || facts.day < 1 || facts.day > 31) {
    return IsoDate(facts);
  }
  return std::string(kWeekdays[Weekday(facts.year, facts.month, facts.day)]) + ", " +
         std::to_string(facts.day) + " " + kMonths[facts.month - 1] + " " +
         std::to_string(facts.year);
}

std::string DateAndDay(const ListFacts& facts, std::string_view none) {
  std::string out = LongDate(facts);
  if (facts.day_number != 0) {
    char day[16];
    std::snprintf(day, sizeof day, "day %03d", facts.day_number);
    out.append(out.empty() ? "" : ", ").append(day);
  }
  return out.empty() ? std::string(none) : out;
}

std::string HashSource(std::string_view text) { return "'sha256-" + Base64(Sha256(text)) + "'"; }

void AppendPageStart(std::string* out, std::string_view title, bool search) {
  // Nothing from outside, no script but the search, no style but the page's.
  out->append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src ");
  out->append(search ? HashSource(kSearchScript) : "'none'");
  out->append("; style-src ");
  out->append(HashSource(kStyle));
  out->append(
      "; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n<title>");
  AppendHtml(out, title);
  out->append("</title>\n<style>");
  out->append(kStyle);
  out->append("</style>\n</head>\n<body>\n");
}

void AppendPageEnd(std::string* out, bool search) {
  out->append("<footer>Written by GRENLIX</footer>\n");
  if (search) {
    out->append("<script>");
    out->append(kSearchScript);
    out->append("</script>\n");
  }
  out->append("</body>\n</html>\n");
}

void AppendFilesRead(std::string* out, const ListFacts& facts) {
  for (size_t i = 0; i < facts.files.size(); ++i) {
    if (i == 1) out->append(" with ");
    if (i > 1) out->append(i + 1 == facts.files.size() ? " and " : ", ");
    AppendHtml(out, FileNameToUtf8(FileNameOnly(facts.files[i]), Controls::kGlyphs));
  }
  if (facts.files.size() > 1) out->append(" applied");
}

void AppendCrcTile(std::string* out, const ListFacts& facts) {
  switch (facts.crc) {
    case CrcVerdict::kMatches:
      out->append("<li class=\"crc ok\"><strong>CRC ");
      out->append(CrcDigits(facts.computed));
      out->append(" \xE2\x9C\x93</strong>matches its header</li>");  // a check mark
      break;
    case CrcVerdict::kMismatch:
      out->append("<li class=\"crc bad\"><strong>CRC mismatch</strong>header ");
      out->append(CrcDigits(facts.stated));
      out->append(", list ");
      out->append(CrcDigits(facts.computed));
      out->append("</li>");
      break;
    case CrcVerdict::kUnchecked:
      out->append("<li class=\"crc\"><strong>CRC</strong>not checked</li>");
      break;
  }
}

void AppendRow(std::string* out, const Entry& entry, std::string_view more) {
  out->append("<span class=\"r ");
  out->append(KindName(entry.kind));
  out->append("\"><span class=\"h\"><span class=\"a\"><span class=\"k\">");
  out->append(KindLabel(entry.kind));
  out->append("</span> ");
  out->append(PageText(entry.address));
  out->append("</span> <span class=\"n\">");
  out->append(PageText(entry.name));
  out->append("</span></span><span class=\"c\" title=\"node lines\">");
  out->append(Grouped(entry.counts.total));
  out->append("</span><span class=\"d\">");
  out->append(PageText(entry.location));
  const Counts& c = entry.counts;
  if (entry.kind != Kind::kHost) AppendCount(out, c.nodes, "direct");
  AppendCount(out, c.hub, "hub");
  AppendCount(out, c.pvt, "pvt");
  AppendCount(out, c.hold, "hold");
  AppendCount(out, c.down, "down");
  out->append("</span>");
  if (!more.empty()) {
    out->append("<span class=\"d\">");
    out->append(more);
    out->append("</span>");
  }
  out->append("</span>");
}

}  // namespace publish
