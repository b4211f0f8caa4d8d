/*
 * Checks the node line reader and the address tracker, first on hand-written tables, then on real
 * lists from GRENLIX_DATA_DIR. The table tests turn a whole result into one string, by Summary for
 * a line and Where for a placement, so that one comparison covers every part shown.
 * NumberOfPlainLine is held against Read itself on random lines. For the real lists NodeLinesOf
 * supplies the lines, while Shell runs awk or grep over the same file for a second answer reached
 * without the code under test.
 */
#include "publish/node_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef GRENLIX_DATA_DIR
#error "GRENLIX_DATA_DIR must name the folder of the real nodelists"
#endif

namespace publish {
namespace {

// The word that Summary puts in parentheses behind each service; the tables spell these words out,
// so changing one here means changing them there.
std::string WhereFound(HostNameFrom from) {
  switch (from) {
    case HostNameFrom::kFlag: return "flag";
    case HostNameFrom::kIna: return "ina";
    case HostNameFrom::kSystemName: return "name";
    case HostNameFrom::kNowhere: return "nowhere";
  }
  return "?";
}

// One short word for each kind, so a row can list several problems apart by blanks: "port port
// port port".
std::string ProblemName(NodeProblemKind kind) {
  switch (kind) {
    case NodeProblemKind::kMissingFields: return "missing";
    case NodeProblemKind::kBadNumber: return "number";
    case NodeProblemKind::kEmptyValue: return "empty";
    case NodeProblemKind::kOverlongValue: return "overlong";
    case NodeProblemKind::kBadPort: return "port";
  }
  return "?";
}

// Everything read from a line in one string, so that a table can say it:
// status|number|name|location|sysop|phone|speed|flags|services|problems.
std::string Summary(const NodeLine& node) {
  // The "?" keeps an unknown keyword apart from an ordinary node, for which NodeStatusName gives
  // an empty string as well.
  std::string out = node.status() == NodeStatus::kUnknown
                        ? "?" + std::string(node.keyword())
                        : std::string(NodeStatusName(node.status()));
  // A number that could not be read shows as "-", so it cannot be mistaken for 0.
  out += "|" + (node.number() ? std::to_string(*node.number()) : "-");
  for (std::string_view field :
       {node.name(), node.location(), node.sysop(), node.phone(), node.speed()}) {
    // Inner underscores become blanks one for one, which is why "_Ivan__Petrov_" is expected with
    // two blanks in the middle and none at its ends.
    out += "|" + Blanked(field);
  }
  out += "|";
  // Flags are shown as written, without Blanked, and the blank goes only between them.
  for (size_t i = 0; i < node.flag_count(); ++i) out += (i ? " " : "") + std::string(node.flag(i));
  out += "|";
  for (size_t i = 0; i < node.service_count(); ++i) {
    InternetService service = node.service(i);
    // A service reads protocol@host:port(source). One without a host leaves nothing between "@"
    // and ":", as in "ftp@:21(nowhere)".
    out += (i ? " " : "") + std::string(ProtocolName(service.protocol)) + "@" +
           std::string(service.host_name) + ":" + std::to_string(service.port) + "(" +
           WhereFound(service.host_name_from) + ")";
  }
  out += "|";
  for (size_t i = 0; i < node.problems().size(); ++i) {
    // Only the kinds are listed, in the order they were noted; what a problem points at is tested
    // through Describe.
    out += (i ? " " : "") + ProblemName(node.problems()[i].kind);
  }
  return out;
}

TEST(NodeLineTest, FieldsFlagsServicesAndProblemsOfALine) {
  // The value has 262 characters, one more than the 261 allowed, so this is the shortest value
  // that must be refused.
  const std::string overlong = "IBN:" + std::string(kMaxFlagValue + 1, 'a');
  const struct {
    std::string line, want;
  } cases[] = {
      // The fields: keywords in any case, underscores as blanks, ends trimmed.
      {",1042,Some_BBS,Moscow,_Ivan__Petrov_,7-095-123-4567,9600,CM,XA",
       "|1042|Some BBS|Moscow|Ivan  Petrov|7-095-123-4567|9600|CM XA||"},
      {"ZONE,2,Europe,Europe,Zone_Coord,-Unpublished-,300,CM",
       "Zone|2|Europe|Europe|Zone Coord|"
       "-Unpublished-|300|CM||"},
      {"region,24,R24,Germany,R,-Unpublished-,300", "Region|24|R24|Germany|R|-Unpublished-|300|||"},
      {"Host,5020,Moscow_Net,Moscow,H,7-095,9600", "Host|5020|Moscow Net|Moscow|H|7-095|9600|||"},
      {"hUb,100,H,L,S,P,2400", "Hub|100|H|L|S|P|2400|||"},
      {"Pvt,1,N,L,S,-Unpublished-,300", "Pvt|1|N|L|S|-Unpublished-|300|||"},
      {"HOLD,2,N,L,S,P,300", "Hold|2|N|L|S|P|300|||"},
      {"Down,3,N,L,S,P,300", "Down|3|N|L|S|P|300|||"},
      {"Point,4,N,L,S,P,300", "Point|4|N|L|S|P|300|||"},
      {"Boss,2:5020/1042", "Boss|-||||||||number missing"},
      {"Zonex,5,N,L,S,P,300", "?Zonex|5|N|L|S|P|300|||"},
      // Flags as written, the empty ones and a CR left by the line end left out.
      {",1,N,L,S,P,9600,,CM,,xa,\r", "|1|N|L|S|P|9600|CM xa||"},
      // Services: a port, a host, host:port, IPv6 with and without a port,
      // any case; the host from INA (the first), then from a system name that
      // is a host, else from nowhere.
      {",1,N,L,S,P,9600,CM,IBN,ITN:2323,INA:bbs.example.org,INA:other.example.org",
       "|1|N|L|S|P|9600|CM IBN ITN:2323 INA:bbs.example.org INA:other.example.org|"
       "binkp@bbs.example.org:24554(ina) telnet@bbs.example.org:2323(ina)|"},
      {",1,N,L,S,P,9600,IBN:fido.example.net,ibn:fido.example.net:24555,IVM:10.0.0.1:3142,IFC,IFT",
       "|1|N|L|S|P|9600|IBN:fido.example.net ibn:fido.example.net:24555 IVM:10.0.0.1:3142 IFC IFT|"
       "binkp@fido.example.net:24554(flag) binkp@fido.example.net:24555(flag) "
       "vmodem@10.0.0.1:3142(flag) ifcico@:60179(nowhere) ftp@:21(nowhere)|"},
      {",1,N,L,S,P,9600,IBN:[2001:db8::1]:24556,ITN:2001:db8::7",
       "|1|N|L|S|P|9600|IBN:[2001:db8::1]:24556 ITN:2001:db8::7|"
       "binkp@2001:db8::1:24556(flag) telnet@2001:db8::7:23(flag)|"},
      {",1,bbs.example.org,L,S,P,9600,IBN",
       "|1|bbs.example.org|L|S|P|9600|IBN|"
       "binkp@bbs.example.org:24554(name)|"},
      {",1,192.0.2.7,L,S,P,9600,ITN", "|1|192.0.2.7|L|S|P|9600|ITN|telnet@192.0.2.7:23(name)|"},
      {",1,Mr_Bill's_BBS,L,S,P,9600,IBN,INA",
       "|1|Mr Bill's BBS|L|S|P|9600|IBN INA|binkp@:24554(nowhere)|"},
      {",1,1.2.3,L,S,P,9600,IBN", "|1|1.2.3|L|S|P|9600|IBN|binkp@:24554(nowhere)|"},
      // Bad input: what stands is kept, each fault named.
      {",abc,N,L,S,P,300", "|-|N|L|S|P|300|||number"},
      {",70000,N,L,S,P,300", "|-|N|L|S|P|300|||number"},
      {",,N,L,S,P,300", "|-|N|L|S|P|300|||number"},
      {",1,N,L", "|1|N|L||||||missing"},
      {"", "|-||||||||missing"},
      {",1,N,L,S,P,300,IBN:,INA:h.example",
       "|1|N|L|S|P|300|IBN: INA:h.example|"
       "binkp@h.example:24554(ina)|empty"},
      {",1,N,L,S,P,300,INA:bbs.example.com:IBN", "|1|N|L|S|P|300|INA:bbs.example.com:IBN||port"},
      {",1,N,L,S,P,300,IBN:h.example:0,ITN:99999,IFC:h.example:x,IVM:[::1]x",
       "|1|N|L|S|P|300|IBN:h.example:0 ITN:99999 IFC:h.example:x IVM:[::1]x|"
       "binkp@h.example:24554(flag) telnet@:23(nowhere) ifcico@h.example:60179(flag) "
       "vmodem@::1:3141(flag)|port port port port"},
      {",1,N,L,S,P,300," + overlong + ",INA:" + overlong.substr(4) + ",ITN",
       "|1|N|L|S|P|300|" + overlong + " INA:" + overlong.substr(4) +
           " ITN|telnet@:23(nowhere)|overlong overlong"},
  };
  // One object reads all the rows, so anything left over from an earlier line would show up in a
  // later summary.
  NodeLine node;
  for (const auto& c : cases) {
    node.Read(c.line);
    EXPECT_EQ(Summary(node), c.want) << c.line;
  }
}

TEST(NodeLineTest, AProblemNamesItsSubjectAndALineIsReadWhole) {
  NodeLine node;
  node.Read(",x1,N,L,S,P,300,IBN:h:port");
  // An ASSERT, since the lines below index both problems. The number is read before the flags, so
  // its problem comes first.
  ASSERT_EQ(node.problems().size(), 2u);
  EXPECT_EQ(node.Describe(node.problems()[0]), "the number \"x1\" is not a number from 0 to 65535");
  EXPECT_EQ(node.Describe(node.problems()[1]),
            "the flag \"IBN:h:port\" has a port that is not one");

  // A line far beyond the 255 characters of the information file's lines:
  // its last flag still counts, and a long subject is quoted cut.
  const std::string flags(4000, 'F');
  // The F's are an ordinary flag and the IBN value of 300 characters is too long, so three flags
  // are listed but only ITN becomes a service.
  node.Read(",1,N,L,S,P,300," + flags + ",IBN:" + std::string(300, 'h') + ",ITN");
  ASSERT_EQ(node.flag_count(), 3u);
  EXPECT_EQ(node.flag(0), flags);
  ASSERT_EQ(node.service_count(), 1u);
  EXPECT_EQ(node.service(0).protocol, Protocol::kTelnet);
  ASSERT_EQ(node.problems().size(), 1u);
  // The subject is cut at 60 bytes: "IBN:" takes 4 of them, which leaves 56 of the 300 h's before
  // the dots.
  EXPECT_EQ(node.Describe(node.problems()[0]), "the flag \"IBN:" + std::string(56, 'h') +
                                                   "...\" has a value longer than 261 characters");

  // The line is the object's own: the one it was read from may go.
  {
    // The bytes 0x94 and 0x81 are the CP437 codes of the two umlauts. The underscores around the
    // sysop are there to be trimmed by Read, the one inside the name to become a blank.
    std::string line = ",7,J\x94rg_M\x81ller,L,_J\x94rg_,P,300";
    node.Read(line);
    // Overwrites the source with as many X's, so a view still pointing into it would show them in
    // the checks below.
    line.assign(line.size(), 'X');
  }
  EXPECT_EQ(BlankedUtf8(node.name(), Controls::kKept), "J\u00f6rg M\u00fcller");
  EXPECT_EQ(BlankedUtf8(node.sysop(), Controls::kKept), "J\u00f6rg");
}

// A line placed unread is one Read finds nothing wrong in, with the same
// number; and the plain lines of a list are placed so.
TEST(NodeLineTest, ALinePlacedUnreadIsOneWithoutProblems) {
  const struct {
    const char* line;
    std::optional<uint16_t> number;
  } cases[] = {
      {",1,N,L,S,P,300", 1},
      {"Hub, 65535 ,A_Long_System_Name,Some_Place,A_Sysop,1-234-567,9600,CM,XA,V32B", 65535},
      {",1,N,L,S,P", std::nullopt},                     // a field missing
      {",65536,N,L,S,P,300", std::nullopt},             // no number
      {",,N,L,S,P,300", std::nullopt},                  // none
      {",1,N,L,S,P,300,IBN:", std::nullopt},            // a flag's value may be wrong
      {",1,N,L,S,P,300,CM,XA,V32B,V42B,U,ENC,IBN", 1},  // its last piece through sixteen
      {",1,N,L,S,P,300,CM,XA,V32B,V42B,U,ENC,IT:", std::nullopt},
      {",1,N,L,S,P,300\r", std::nullopt},
  };
  // Each row calls the function afresh, as it keeps no state from line to line.
  for (const auto& c : cases) EXPECT_EQ(NumberOfPlainLine(c.line), c.number) << c.line;
  // A flag whose value may be wrong is seen wherever it stands.
  for (size_t pad = 0; pad < 32; ++pad) {
    // The two loops make 576 lines that move the colon over every place within a sixteen-byte
    // piece, and through the last piece, which overlaps the one before. An error in either step
    // would let some colon slip by.
    for (size_t after = 0; after < 18; ++after) {
      const std::string line =
          ",1,N,L,S,P,300," + std::string(pad, 'X') + ",IBN:," + std::string(after, 'Y');
      EXPECT_EQ(NumberOfPlainLine(line), std::nullopt) << line;
    }
  }
  // The seed is fixed and mt19937's sequence is set by the standard, so a failing line comes up
  // again in the next run.
  std::mt19937 random(3);
  // Four of the eleven characters are commas, so that enough lines reach seven fields. The others
  // bring in good and bad numbers, blanks to trim, colons and a CR.
  const std::string kBytes = ",,,,1 2x:_\r";
  for (int round = 0; round < 50000; ++round) {
    std::string line;
    // Lengths run from 0 to 47, so lines fall below one piece of sixteen, on its border and beyond
    // two.
    const size_t length = random() % 48;
    for (size_t i = 0; i < length; ++i) line += kBytes[random() % kBytes.size()];
    const std::optional<uint16_t> number = NumberOfPlainLine(line);
    // No number proves nothing, since the quick way may refuse a line that Read finds good. Only
    // the lines it accepts are held against Read.
    if (!number) continue;
    NodeLine node;
    // Read decides here: an accepted line must give no problem at all and the very same number.
    node.Read(line);
    ASSERT_TRUE(node.problems().empty()) << line;
    ASSERT_EQ(node.number(), number) << line;
  }
}

// Placement in one string: address zone region net [dup] [shared], "-" for
// unknown.
std::string Where(const Placement& p) {
  auto number = [](const std::optional<uint16_t>& n) { return n ? std::to_string(*n) : "-"; };
  return (p.address ? AddressText(*p.address) : "-") + " z" + number(p.zone) + " r" +
         number(p.region) + " n" + number(p.net) + (p.duplicate ? " dup" : "") +
         (p.shared ? " shared" : "");
}

// The rows form one list and must be read from top to bottom, as each result rests on the lines
// before it. After the second Host 5020, for instance, the line numbered 7 is only "shared", since
// that node was not met before, while the Host line itself is "dup shared". A row put in or taken
// out can change those below it.
TEST(AddressTrackerTest, EachLineStandsUnderTheLastZoneRegionOrHost) {
  const struct {
    const char* line;
    const char* want;
  } lines[] = {
      {",1,Before,L,S,P,300", "- z- r- n-"},
      {"Zone,2,Z,L,S,P,300", "2:2/0 z2 r- n2"},
      {",20,ZoneNode,L,S,P,300", "2:2/20 z2 r- n2"},
      {"Region,24,R,L,S,P,300", "2:24/0 z2 r24 n24"},
      {",1,Independent,L,S,P,300", "2:24/1 z2 r24 n24"},
      {"Host,5020,H,L,S,P,300", "2:5020/0 z2 r24 n5020"},
      {"Hub,100,H,L,S,P,300", "2:5020/100 z2 r24 n5020"},
      {"Pvt,1042,N,L,S,P,300", "2:5020/1042 z2 r24 n5020"},
      {"Boss,2:5020/1042", "- z- r- n-"},
      {"Point,1,P,L,S,P,300", "- z- r- n-"},
      {"Down,1042,Again,L,S,P,300", "2:5020/1042 z2 r24 n5020 dup shared"},
      {",0,TheHostAgain,L,S,P,300", "2:5020/0 z2 r24 n5020 dup shared"},
      {"Host,463,H,L,S,P,300", "2:463/0 z2 r24 n463"},
      {",1042,SameNumberOtherNet,L,S,P,300", "2:463/1042 z2 r24 n463"},
      {",bad,N,L,S,P,300", "- z2 r24 n463"},
      {"Host,5020,NetAgain,L,S,P,300", "2:5020/0 z2 r24 n5020 dup shared"},
      {",7,InTheNetAgain,L,S,P,300", "2:5020/7 z2 r24 n5020 shared"},
      {"Host,x,BadHost,L,S,P,300", "- z2 r24 n-"},
      {",3,Lost,L,S,P,300", "- z2 r24 n-"},
      {"Region,25,R,L,S,P,300", "2:25/0 z2 r25 n25"},
      {"Zone,3,Z,L,S,P,300", "3:3/0 z3 r- n3"},
      {"Host,5020,SameNetOtherZone,L,S,P,300", "3:5020/0 z3 r- n5020"},
      {"Zone,2,ZoneAgain,L,S,P,300", "2:2/0 z2 r- n2 dup shared"},
      {",5,InTheZoneAgain,L,S,P,300", "2:2/5 z2 r- n2 shared"},
      {"Zone,?,BadZone,L,S,P,300", "- z- r- n-"},
      {"Host,1,H,L,S,P,300", "- z- r- n1"},
      {"Zone,7,Z,L,S,P,300", "7:7/0 z7 r- n7"},
      {",1,ZoneNode,L,S,P,300", "7:7/1 z7 r- n7"},
      {"Region,7,TheZonesOwnRegion,L,S,P,300", "7:7/0 z7 r7 n7 shared"},
      {",1,ZoneNodeAgain,L,S,P,300", "7:7/1 z7 r7 n7 dup shared"},
      {"Host,8,H,L,S,P,300", "7:8/0 z7 r7 n8"},
      {"Host,7,NotRightAfterItsZone,L,S,P,300", "7:7/0 z7 r7 n7 dup shared"},
  };
  // One tracker for all the rows: it holds the zone, region and net that the next line falls
  // under.
  AddressTracker tracker;
  NodeLine node;
  for (const auto& l : lines) {
    // The line is read first, because Place needs its status and number. For Boss and Point the
    // tracker changes nothing, so the Down line after them is still placed in net 5020 and found
    // to be a duplicate there.
    node.Read(l.line);
    EXPECT_EQ(Where(tracker.Place(node)), l.want) << l.line;
  }
}

// The real lists, each read whole and split into the lines that are nodes'.
std::vector<std::string> NodeLinesOf(const char* name) {
  // Opened as binary, so that CRs and the Ctrl-Z arrive as they stand in the file and are dealt
  // with below.
  std::ifstream in(std::string(GRENLIX_DATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that cannot be opened gives no bytes, so it fails here by name.
  EXPECT_FALSE(bytes.str().empty()) << "missing real nodelist " << name;
  std::vector<std::string> lines;
  std::istringstream list(bytes.str());
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Leaves out the same lines as awk's patterns do, comments and empty ones. Boss and Point
    // lines are not sorted out here, nor are they by awk or grep.
    if (line.empty() || line[0] == ';' || line[0] == '\x1a') continue;
    lines.push_back(line);
  }
  return lines;
}

// What a shell pipeline over a real list writes.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // Not fatal, so the null pipe is turned away by hand and the empty output fails the caller's
  // comparison as well.
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return out;
  char buffer[65536];
  // Reads to the end of the output before the pipe is closed, with zero bytes or a last line
  // without its newline kept as they are.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // The status is that of the last command in the pipeline, so a failure further up shows only in
  // the output.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Single quotes keep the shell from splitting a path with blanks or expanding anything in it. They
// hold as long as the path has no single quote of its own.
std::string Quoted(const char* name) {
  return "'" + std::string(GRENLIX_DATA_DIR) + "/" + name + "'";
}

// The node lines' addresses of whole lists against awk's reading of the rule.
TEST(NodeLinesOfRealListsTest, AddressesAreAwksAndNoneIsTwice) {
  // z2daily.067 has two nodes whose INA flag runs into "IBN" (":IBN" read as
  // a port); tqwnet.233 numbers its region as its zone.
  const struct {
    const char* name;
    size_t problems;
  } lists[] = {{"nodelist.362", 0}, {"z2daily.067", 2}, {"tqwnet.233", 0}};
  for (const auto& [name, want_problems] : lists) {
    std::string ours;
    size_t duplicates = 0, problems = 0;
    // A new tracker for each list, since a zone met in one would count as a duplicate in the next.
    AddressTracker tracker;
    NodeLine node;
    for (const std::string& line : NodeLinesOf(name)) {
      node.Read(line);
      problems += node.problems().size();
      Placement placement = tracker.Place(node);
      // A bool adds 0 or 1, so this counts the lines marked as duplicates.
      duplicates += placement.duplicate;
      // A line without an address is written as "-", which this awk program does not print for it,
      // so one such line is enough to fail the comparison.
      ours += (placement.address ? AddressText(*placement.address) : "-") + "\n";
    }
    // tr drops the CRs and the end mark (octal 032 is Ctrl-Z). awk copies the numbers as text, so
    // "07" or a blank beside a number would differ from AddressText, which writes plain numbers.
    const std::string awk =
        Shell("tr -d '\\r\\032' < " + Quoted(name) +
              " | awk -F, '/^;/ || /^$/ {next} {k = tolower($1)}"
              " k == \"zone\" {z = $2; n = $2; print z \":\" n \"/0\"; next}"
              " k == \"region\" || k == \"host\" {n = $2; print z \":\" n \"/0\"; next}"
              " {print z \":\" n \"/\" $2}'");
    EXPECT_EQ(ours, awk) << name;
    // Two empty texts would also be equal; a list of some size is needed for the comparison to
    // mean anything.
    EXPECT_GT(ours.size(), 1000u) << name;
    EXPECT_EQ(duplicates, 0u) << name;
    // The count must match exactly: a problem newly found in a real list fails the test as much as
    // one no longer found.
    EXPECT_EQ(problems, want_problems) << name;
  }
}

// Every internet flag of a list is a service, counted against grep.
TEST(NodeLinesOfRealListsTest, EveryInternetFlagIsAService) {
  for (const char* name : {"z2daily.067", "tqwnet.233"}) {
    // The array is indexed by Protocol, so its five places must grow with the enum.
    size_t services[5] = {}, hosts = 0;
    NodeLine node;
    for (const std::string& line : NodeLinesOf(name)) {
      node.Read(line);
      for (size_t i = 0; i < node.service_count(); ++i) {
        ++services[static_cast<size_t>(node.service(i).protocol)];
        hosts += !node.service(i).host_name.empty();
      }
    }
    size_t total = 0;
    for (Protocol protocol : {Protocol::kBinkp, Protocol::kIfcico, Protocol::kTelnet,
                              Protocol::kFtp, Protocol::kVmodem}) {
      // Fields from the eighth on are the flags, and tr puts each on a line of its own. grep
      // counts those that are the flag alone or go on with a colon, in any case. It exits with 1
      // when it counts none, hence the "|| true", without which Shell would report a failure.
      const std::string flags = Shell("tr -d '\\r' < " + Quoted(name) +
                                      " | grep -v '^;' | cut -s -d, -f8- | tr ',' '\\n'"
                                      " | grep -c -i -E '^" +
                                      std::string(ProtocolFlag(protocol)) + "(:|$)' || true");
      // grep ends its count with a newline, so one is added to ours.
      EXPECT_EQ(std::to_string(services[static_cast<size_t>(protocol)]) + "\n", flags)
          << name << " " << ProtocolFlag(protocol);
      total += services[static_cast<size_t>(protocol)];
    }
    // Guards against 0 being equal to 0 for every protocol.
    EXPECT_GT(services[static_cast<size_t>(Protocol::kBinkp)], 10u) << name;
    // Real nodes list where they are reached: nearly every service has a host.
    EXPECT_GT(hosts * 10, total * 9) << name;
  }
}

}  // namespace
}  // namespace publish
