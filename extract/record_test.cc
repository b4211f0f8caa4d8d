// Recognising nodelist records and cutting their number, name and location.
#include "extract/record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string S(const ShortText& text) { return std::string(text.View()); }

const char* KindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kOther: return "other";
    case RecordKind::kZone: return "Zone";
    case RecordKind::kRegion: return "Region";
    case RecordKind::kHost: return "Host";
    case RecordKind::kBoss: return "Boss";
  }
  return "?";
}

// A nodelist line, the kind it opens and, for Zone, Region and Host lines,
// the three fields cut from it.
struct RecordCase {
  std::string line;
  RecordKind kind;
  const char* number;
  const char* name;
  const char* location;
};

int KeywordLength(RecordKind kind) { return kind == RecordKind::kRegion ? 6 : 4; }

TEST(RecordTest, KindAndFieldsOfNodelistLines) {
  const RecordCase cases[] = {
      {"Zone,2,Some_Zone,Some_Place,Sysop_Name,-Unpublished-,300,XA", RecordKind::kZone, "2",
       "Some_Zone", "Some_Place"},
      {"Region,24,Some_Region,Some_Town,Sysop,49-0-0,9600,CM", RecordKind::kRegion, "24",
       "Some_Region", "Some_Town"},
      {"zone,2,Some_Zone,Some_Place,", RecordKind::kZone, "2", "Some_Zone", "Some_Place"},
      {"ZONE,2,Some_Zone,Some_Place,", RecordKind::kZone, "2", "Some_Zone", "Some_Place"},
      {"rEgIoN,10,R,T,", RecordKind::kRegion, "10", "R", "T"},
      {"Host,102,Some_Net,Some_City", RecordKind::kHost, "102", "Some_Net", "n/a"},
      {"Host,102,Some_Net", RecordKind::kHost, "102", "n/a", "n/a"},
      {"Zone,3", RecordKind::kZone, "3", "n/a", "n/a"},
      {"Zone,12345", RecordKind::kZone, "12345", "n/a", "n/a"},
      {"Zone", RecordKind::kZone, "", "n/a", "n/a"},
      {"Host,,,,", RecordKind::kHost, "", "n/a", "n/a"},
      {"Host,102,,Some_City,", RecordKind::kHost, "102", "n/a", "Some_City"},
      {"Host,,Some_Net,,", RecordKind::kHost, "", "Some_Net", "n/a"},
      // The number starts at the fixed position after the keyword and its comma.
      {"Hostx,102,Some_Net,Some_City,", RecordKind::kHost, ",10", "Some_Net", "Some_City"},
      {"Host 102,Some_Net,Some_City,", RecordKind::kHost, "102,Some", "Some_City", "n/a"},
      {"Zone 2", RecordKind::kZone, "2", "n/a", "n/a"},
      // Anything may follow the keyword; the number still starts at K + 2.
      {"Zones,7,Z,P,", RecordKind::kZone, ",", "Z", "P"},
      {"Hostname,5,N,L,", RecordKind::kHost, "a", "N", "L"},
      // No field is trimmed; fields after the fourth are ignored.
      {"Zone, 2 , Some Zone ,Place ,x,y", RecordKind::kZone, " 2 ", " Some Zone ", "Place "},
      // Underscores stay in the cut fields.
      {"Host,1,__,_,", RecordKind::kHost, "1", "__", "_"},
      // Lines that open nothing the run lists.
      {"Boss,2:280/1", RecordKind::kBoss, nullptr, nullptr, nullptr},
      {"boss,1:1/1", RecordKind::kBoss, nullptr, nullptr, nullptr},
      {",1,Some_Node,Some_City,Sysop,-Unpublished-,300", RecordKind::kOther, nullptr, nullptr,
       nullptr},
      {"Hub,100,Some_Hub,Some_City,", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"Pvt,3,Private,Somewhere,", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"Down,4,Gone,Away,", RecordKind::kOther, nullptr, nullptr, nullptr},
      {";A Zone,1,Comment", RecordKind::kOther, nullptr, nullptr, nullptr},
      {" Zone,1,Indented,", RecordKind::kOther, nullptr, nullptr, nullptr},
      {",Zone,1", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"Zon", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"Regio,1,R,T,", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"Hos", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"", RecordKind::kOther, nullptr, nullptr, nullptr},
      // Only "a" to "z" are upper-cased: look-alikes never match.
      {"Z0NE,1,X,Y,", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"Zon\xc5,1,X,Y,", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"Ho\xdfT,1,X,Y,", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"Regi\xd3n,1,X,Y,", RecordKind::kOther, nullptr, nullptr, nullptr},
      {"Reg\xfdon,1,X,Y,", RecordKind::kOther, nullptr, nullptr, nullptr},  // dotless i
      {std::string("Zone", 3) + std::string(1, '\0'), RecordKind::kOther, nullptr, nullptr,
       nullptr},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    ShortText line(c.line);
    EXPECT_STREQ(KindName(KindOfRecord(line)), KindName(c.kind));
    if (c.number == nullptr) continue;
    RecordFields fields = CutRecordFields(line, KeywordLength(c.kind));
    EXPECT_EQ(S(fields.Number), c.number);
    EXPECT_EQ(S(fields.Name), c.name);
    EXPECT_EQ(S(fields.Location), c.location);
  }
}

TEST(RecordTest, KeywordTest) {
  EXPECT_TRUE(HasKeyword(ShortText("zone,1"), ShortText("ZONE")));
  EXPECT_TRUE(HasKeyword(ShortText("ZoNe"), ShortText("ZONE")));
  EXPECT_TRUE(HasKeyword(ShortText("Regional,1"), ShortText("REGION")));
  EXPECT_FALSE(HasKeyword(ShortText("Zon"), ShortText("ZONE")));
  EXPECT_FALSE(HasKeyword(ShortText(""), ShortText("BOSS")));
  EXPECT_FALSE(HasKeyword(ShortText("Host,1"), ShortText("ZONE")));
}

// Fields that reach the end of a 255-character line: the position after the
// line's end is 256 and must not wrap.
TEST(RecordTest, FieldsOfAFullLengthLine) {
  const std::string digits(250, '7');
  RecordFields number_only = CutRecordFields(ShortText("Zone," + digits), 4);
  EXPECT_EQ(S(number_only.Number), digits);
  EXPECT_EQ(S(number_only.Name), "n/a");
  EXPECT_EQ(S(number_only.Location), "n/a");

  const std::string place(242, 'L');
  const std::string line = "Host,1,Name," + place + ",";
  ASSERT_EQ(line.size(), 255u);
  RecordFields fields = CutRecordFields(ShortText(line), 4);
  EXPECT_EQ(S(fields.Number), "1");
  EXPECT_EQ(S(fields.Name), "Name");
  EXPECT_EQ(S(fields.Location), place);

  const std::string region = "Region,9," + std::string(246, 'N');
  ASSERT_EQ(region.size(), 255u);
  RecordFields cut_region = CutRecordFields(ShortText(region), 6);
  EXPECT_EQ(S(cut_region.Number), "9");
  EXPECT_EQ(S(cut_region.Name), "n/a");
}

TEST(RecordTest, UpperSlice) {
  EXPECT_EQ(S(UpperSlice(ShortText("abc"), 1, 4)), "ABC");  // last beyond the length
  EXPECT_EQ(S(UpperSlice(ShortText(""), 1, 4)), "");
  EXPECT_EQ(S(UpperSlice(ShortText("abcdef"), 2, 4)), "BCD");
  EXPECT_EQ(S(UpperSlice(ShortText("abcdef"), 4, 3)), "");  // first after last
  EXPECT_EQ(S(UpperSlice(ShortText("abc"), 5, 6)), "");
  EXPECT_EQ(S(UpperSlice(ShortText("aB1_z{`\xe4\xff"), 1, 9)), "AB1_Z{`\xe4\xff");
}

TEST(RecordTest, NextComma) {
  const ShortText comma(",");
  const ShortText line("Zone,2,Name,");  // commas at 5, 7 and 12
  EXPECT_EQ(NextComma(1, line, comma), 5);
  EXPECT_EQ(NextComma(5, line, comma), 5);  // a comma at start is found there
  EXPECT_EQ(NextComma(6, line, comma), 7);
  EXPECT_EQ(NextComma(8, line, comma), 12);
  EXPECT_EQ(NextComma(13, line, comma), 12);  // started at length + 1: the length
  const ShortText plain("Zone 2");
  EXPECT_EQ(NextComma(1, plain, comma), 0);  // no comma: start - 1
  EXPECT_EQ(NextComma(4, plain, comma), 3);
  EXPECT_EQ(NextComma(1, ShortText(""), comma), 0);
  const ShortText full(std::string(255, 'x'));
  EXPECT_EQ(NextComma(256, full, comma), 255);
  EXPECT_EQ(NextComma(100, full, comma), 99);
  EXPECT_EQ(NextComma(1, ShortText(std::string(254, 'x') + ","), comma), 255);
}

TEST(RecordTest, UnderscoresToSpaces) {
  EXPECT_EQ(S(UnderscoresToSpaces(ShortText("___"))), "   ");
  EXPECT_EQ(S(UnderscoresToSpaces(ShortText("Some_Zone_x"))), "Some Zone x");
  EXPECT_EQ(S(UnderscoresToSpaces(ShortText("_a__b_"))), " a  b ");
  EXPECT_EQ(S(UnderscoresToSpaces(ShortText("No change, here"))), "No change, here");
  EXPECT_EQ(S(UnderscoresToSpaces(ShortText(""))), "");
  const std::string all(255, '_');
  EXPECT_EQ(S(UnderscoresToSpaces(ShortText(all))), std::string(255, ' '));
}

}  // namespace
