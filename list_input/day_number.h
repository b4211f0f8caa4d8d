// The day numbers that nodelists carry in their names (NODELIST.226), and
// which of several is the newest across the year's turn. Pure arithmetic,
// beneath both the list's reader (a member of an archive) and the choice of
// the newest list (newest_list.h).
#pragma once

#include <string_view>
#include <vector>

namespace list_input {

// The day number a file name ends in: '.' and three decimal digits 001-366
// (folders before the name are allowed). 0 when it ends in none.
int DayNumberOfName(std::string_view name);

// The newest of `days`, each placed on a circle of `circle` (a value v sits
// at v mod circle): the one just before the largest gap between them. Of
// gaps as large, not the one round from the highest place to the lowest (on
// the circle of days, the year's turn), then the higher day. `days` must not
// be empty.
int NewestDay(const std::vector<int>& days, int circle = 366);

// How far `to` lies after `from` on a circle of `circle` places.
inline int DaysAhead(int from, int to, int circle) {
  return ((to - from) % circle + circle) % circle;
}

}  // namespace list_input
