// The date and day number a list's first line states, and the calendar that
// compares dates across years.
#include "list_input/list_header.h"

#include <gtest/gtest.h>

namespace list_input {
namespace {

TEST(ListHeaderTest, TheDateAFirstLineStates) {
  struct Case {
    const char* line;
    CivilDate date;
  };
  const Case cases[] = {
      {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616", {1997, 1, 3}},
      {";A tqwnet Nodelist for Friday, August 21, 2026 -- Day number 233 : 18117", {2026, 8, 21}},
      {";A  Nodelist for Friday, March 11, 2022 -- Day number 070 : 47145", {2022, 3, 11}},
      {";A fsxNet Nodelist for Saturday, 19 Feb 2021 -- Day number 050 : 12345", {2021, 2, 19}},
      {";a list of dec 31 2024", {2024, 12, 31}},
      {";A leap day: February 29, 2024", {2024, 2, 29}},
      {";A no leap day: February 29, 2023", {}},
      {";A September 31, 2023 is no day", {}},
      {";A Sept 3, 2023: neither a full name nor three letters", {}},
      {";A Marching 3, 2023", {}},
      {";A Day number 003 : 02616", {}},
      {"Zone,1,January 3 1997,x,x", {}},  // no header
      {"", {}},
  };
  for (const Case& c : cases) {
    CivilDate date = StatedDate(c.line);
    EXPECT_EQ(date.year, c.date.year) << c.line;
    EXPECT_EQ(date.month, c.date.month) << c.line;
    EXPECT_EQ(date.day, c.date.day) << c.line;
  }
}

TEST(ListHeaderTest, TheDayNumberAFirstLineStates) {
  EXPECT_EQ(
      StatedDayNumber(";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616"),
      3);
  EXPECT_EQ(StatedDayNumber(";A -- DAY NUMBER 366 : 1"), 366);
  EXPECT_EQ(StatedDayNumber(";A -- Day number 367 : 1"), 0);
  EXPECT_EQ(StatedDayNumber(";A -- Day number : 1"), 0);
  EXPECT_EQ(StatedDayNumber(";A list"), 0);
}

TEST(ListHeaderTest, DaysCountAcrossYearsAndLeapDays) {
  EXPECT_EQ(DaysFromCivil({1970, 1, 1}), 0);
  EXPECT_EQ(DaysFromCivil({1997, 1, 3}) - DaysFromCivil({1996, 12, 27}), 7);
  EXPECT_EQ(DaysFromCivil({2025, 1, 1}) - DaysFromCivil({2024, 1, 1}), 366);
  EXPECT_EQ(DaysFromCivil({2101, 1, 1}) - DaysFromCivil({2100, 1, 1}), 365);  // no leap year
  EXPECT_EQ(DaysFromCivil({2001, 1, 1}) - DaysFromCivil({2000, 1, 1}), 366);
  for (int days = DaysFromCivil({1980, 1, 1}); days < DaysFromCivil({2110, 1, 1}); ++days) {
    CivilDate date = CivilFromDays(days);
    ASSERT_EQ(DaysFromCivil(date), days) << date.year << "-" << date.month << "-" << date.day;
  }
  EXPECT_EQ(DayOfYear({2024, 12, 31}), 366);
  EXPECT_EQ(DayOfYear({2023, 12, 31}), 365);
  EXPECT_EQ(DayOfYear({1997, 1, 3}), 3);
  EXPECT_EQ(DayOfYear({1996, 12, 27}), 362);
}

TEST(ListHeaderTest, TheLatestDateOfADayNumber) {
  struct Case {
    int day_number;
    CivilDate last;
    CivilDate date;
  };
  const Case cases[] = {
      {358, {2023, 11, 14}, {2022, 12, 24}},
      {1, {2023, 11, 14}, {2023, 1, 1}},
      {1, {2024, 1, 1}, {2024, 1, 1}},
      {233, {2026, 12, 17}, {2026, 8, 21}},
      {360, {2026, 1, 10}, {2025, 12, 26}},
      {366, {2025, 1, 10}, {2024, 12, 31}},
      {366, {2027, 11, 1}, {2024, 12, 31}},
      {366, {2104, 11, 1}, {2096, 12, 31}},  // 2100 is no leap year
      {365, {2025, 1, 10}, {2024, 12, 30}},
  };
  for (const Case& c : cases) {
    CivilDate date = CivilFromDays(LatestDateOfDayNumber(c.day_number, DaysFromCivil(c.last)));
    EXPECT_EQ(DaysFromCivil(date), DaysFromCivil(c.date))
        << "day " << c.day_number << " up to " << c.last.year << "-" << c.last.month << "-"
        << c.last.day << ": " << date.year << "-" << date.month << "-" << date.day;
  }
}

}  // namespace
}  // namespace list_input
