#include "list_input/day_number.h"

#include <algorithm>

#include "list_input/list_header.h"

namespace list_input {

int DayNumberOfName(std::string_view name) {
  if (name.size() < 4) return 0;
  std::string_view extension = name.substr(name.size() - 4);
  if (extension[0] != '.' || !IsDigit(extension[1]) || !IsDigit(extension[2]) ||
      !IsDigit(extension[3]))
    return 0;
  int day = (extension[1] - '0') * 100 + (extension[2] - '0') * 10 + (extension[3] - '0');
  return day >= 1 && day <= 366 ? day : 0;
}

int NewestDay(const std::vector<int>& days, int circle) {
  std::vector<int> places;
  for (int day : days) places.push_back(DaysAhead(0, day, circle));
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  // The gap from the last place round to the first holds the year's turn,
  // which the circle of 366 counts a day too long in three years of four: of
  // gaps as large, another goes first.
  size_t newest = places.size() - 1;
  int largest_gap = places.front() + circle - places.back();
  bool across_the_turn = true;
  for (size_t i = places.size() - 1; i-- > 0;) {
    int gap = places[i + 1] - places[i];
    if (gap > largest_gap || (gap == largest_gap && across_the_turn)) {
      largest_gap = gap;
      newest = i;
      across_the_turn = false;
    }
  }
  // Back from a place on the circle to the number as given.
  for (int day : days)
    if (DaysAhead(0, day, circle) == places[newest]) return day;
  return places[newest];
}

}  // namespace list_input
