#include "list_input/list_header.h"

namespace list_input {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const char* const kMonths[] = {"january",   "february", "march",    "april",
                               "may",       "june",     "july",     "august",
                               "september", "october",  "november", "december"};

// The month a word names (1-12), 0 when none.
int MonthOfWord(std::string_view word) {
  if (word.size() < 3) return 0;
  for (int month = 0; month < 12; ++month) {
    std::string_view name = kMonths[month];
    if (word.size() > name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) same = Lower(word[i]) == name[i];
    // The full name, or its first three letters ("Sept" is no month).
    if (same && (word.size() == 3 || word.size() == name.size())) return month + 1;
  }
  return 0;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The words of a line: runs of letters, runs of digits; everything else
// separates them, and is kept as the separator before a word.
struct Word {
  std::string_view text;
  bool digits;
};

struct Words {
  std::string_view line;
  size_t at = 0;

  bool Next(Word* word) {
    while (at < line.size() && !IsLetter(line[at]) && !IsDigit(line[at])) ++at;
    if (at == line.size()) return false;
    size_t start = at;
    bool digits = IsDigit(line[at]);
    while (at < line.size() && (digits ? IsDigit(line[at]) : IsLetter(line[at]))) ++at;
    *word = {line.substr(start, at - start), digits};
    return true;
  }
};

int NumberOf(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

CivilDate Checked(int year, int month, int day) {
  if (year < 1900 || year > 9999 || day < 1 || day > DaysInMonth(year, month)) return CivilDate();
  return CivilDate{year, month, day};
}

}  // namespace

CivilDate StatedDate(std::string_view line) {
  if (line.empty() || line[0] != ';') return CivilDate();
  Words words{line};
  Word before_before{}, before{}, word{};
  bool have_before = false, have_before_before = false;
  while (words.Next(&word)) {
    // "January 3, 1997": a month, its day, then the year.
    if (have_before_before && !before_before.digits && before.digits && word.digits &&
        before.text.size() <= 2 && word.text.size() == 4) {
      if (int month = MonthOfWord(before_before.text)) {
        CivilDate date = Checked(NumberOf(word.text), month, NumberOf(before.text));
        if (date.known()) return date;
      }
    }
    // "3 January 1997".
    if (have_before_before && before_before.digits && !before.digits && word.digits &&
        before_before.text.size() <= 2 && word.text.size() == 4) {
      if (int month = MonthOfWord(before.text)) {
        CivilDate date = Checked(NumberOf(word.text), month, NumberOf(before_before.text));
        if (date.known()) return date;
      }
    }
    before_before = before;
    have_before_before = have_before;
    before = word;
    have_before = true;
  }
  return CivilDate();
}

int StatedDayNumber(std::string_view line) {
  static const char kWords[] = "day number";
  const size_t word_length = sizeof kWords - 1;
  for (size_t at = 0; at + word_length <= line.size(); ++at) {
    size_t i = 0;
    while (i < word_length && Lower(line[at + i]) == kWords[i]) ++i;
    if (i < word_length) continue;
    size_t p = at + word_length;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    int day = 0;
    size_t digits = 0;
    for (; p < line.size() && IsDigit(line[p]) && digits < 3; ++p, ++digits)
      day = day * 10 + (line[p] - '0');
    if (digits > 0) return day >= 1 && day <= 366 ? day : 0;
  }
  return 0;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Counted in eras of 400 years from a year that starts in March, so that the
// leap day is the last day of its year.
int DaysFromCivil(const CivilDate& date) {
  const int year = date.year - (date.month <= 2 ? 1 : 0);
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CivilDate CivilFromDays(int days) {
  days += 719468;
  const int era = (days >= 0 ? days : days - 146096) / 146097;
  const int day_of_era = days - era * 146097;
  const int year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int shifted_month = (5 * day_of_year + 2) / 153;
  CivilDate date;
  date.day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  date.month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  date.year = year_of_era + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

int DayOfYear(const CivilDate& date) {
  return DaysFromCivil(date) - DaysFromCivil({date.year, 1, 1}) + 1;
}

int LatestDateOfDayNumber(int day_number, int last) {
  // Eight years back reach two leap years, also across a century.
  for (int year = CivilFromDays(last).year; year > CivilFromDays(last).year - 9; --year) {
    if (day_number == 366 && !IsLeapYear(year)) continue;
    const int date = DaysFromCivil({year, 1, 1}) + day_number - 1;
    if (date <= last) return date;
  }
  return last;
}

}  // namespace list_input
