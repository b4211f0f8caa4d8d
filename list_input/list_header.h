// What the first line of a distribution nodelist (or of a NODEDIFF) states:
//
//   ;A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616
//
// its date and its day number. The line is a header only when it starts with
// ';'. The date is an English month's name (in full or its first three
// letters, any case) with the day and a four-digit year around it, as
// "January 3, 1997", "Jan 3 1997" or "3 January 1997"; the weekday is not
// looked at. Dates are counted in days since 1970-01-01, on the civil
// calendar, so that dates of lists can be compared across years.
#pragma once

#include <string_view>

namespace list_input {

// ASCII only, whatever the locale: a list's header and its file names are.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct CivilDate {
  int year = 0;   // 0: no date
  int month = 0;  // 1-12
  int day = 0;    // 1-31

  bool known() const { return year != 0; }
};

// The date a header states; unknown when the line is no header or states none.
CivilDate StatedDate(std::string_view line);
// The number after "Day number" (any case), 1-366; 0 when there is none.
int StatedDayNumber(std::string_view line);

bool IsLeapYear(int year);
int DaysFromCivil(const CivilDate& date);
CivilDate CivilFromDays(int days);
// 1 for January 1st, 366 for December 31st of a leap year.
int DayOfYear(const CivilDate& date);

// The latest date (in days) that carries day number `day_number` and is not
// after `last` (in days). Day 366 is found in leap years only.
int LatestDateOfDayNumber(int day_number, int last);

}  // namespace list_input
