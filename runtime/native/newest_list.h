// Which file to read when the user names a nodelist.
//
// A name that exists and is no folder (a file, "-" for standard input, a FIFO,
// a character device) is read as it is.
//
// Otherwise the candidates are the regular files named <base>.<ddd> (three
// decimal digits 001-366: a plain list of day ddd) or <base>.<L><dd> (a letter
// and two digits: an archive of the list of a day ending in dd, such as
// NODELIST.Z33, .A33, .L33, .R33):
//  - a folder: every such file in it, which must all have one base name,
//    compared without regard to case; files of several base names are refused
//    and the names listed, so that the user can name one;
//  - a name that does not exist: such files beside it whose base is that name
//    (without regard to case): NODELIST finds NODELIST.226 and nodelist.Z40.
//
// The newest candidate by day number, across the year's turn: lists come
// weekly or daily, so their day numbers cluster in part of the year. The
// distinct day numbers are placed on a circle of 366 days and the one just
// before the largest gap is the newest: {358, 365, 001} -> 001,
// {100, 107, 114} -> 114. When two gaps are equally largest, the higher day
// number wins.
//
// An archive's full day number is, in this order:
//  1. the day number in the name of the member that would be read from it
//     (ListReader's choice), when that name carries one (NODELIST.Z40 holding
//     NODELIST.240 is day 240; its member's day counts even when its last two
//     digits differ from the archive's);
//  2. otherwise the day number ending in its two digits (dd, dd+100, dd+200,
//     dd+300, within 1-366) nearest on the circle to the newest of the days
//     known by 1. or from plain lists' names, the later one when two are as
//     near;
//  3. when no day is known that way (only archives, none naming a day inside),
//     the archives are compared by their two digits alone, on a circle of 100,
//     by the same rule, and the day stays unknown.
//
// Of the candidates of the newest day, a plain list before an archive, then
// the newer modification time, then the lower file name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace native {

enum class ListChoiceFault : uint8_t {
  kNone,
  kNoList,            // no candidate
  kSeveralNames,      // the folder holds lists of more than one base name
  kFolderUnreadable,  // the folder named cannot be listed
};

struct ChosenList {
  ListChoiceFault fault = ListChoiceFault::kNone;
  std::string path;  // the file to read: the name typed, or a candidate beside it
  // The day number the choice rests on; 0 when the name was taken as it is,
  // or the day is not known (rule 3).
  int day = 0;
  int system_error = 0;  // errno, for kFolderUnreadable
  // Lower-case English, without the name typed: "no nodelist found in the
  // folder", "the folder holds lists of several names: FSXNET, NODELIST".
  std::string reason;

  bool ok() const { return fault == ListChoiceFault::kNone; }
};

ChosenList ChooseList(const std::string& typed);

// The day number a file name ends in: '.' and three decimal digits 001-366
// (folders before the name are allowed). 0 when it ends in none.
int DayNumberOfName(std::string_view name);

// The newest of `days`, each placed on a circle of `circle` (a value v sits
// at v mod circle), by the rule above. `days` must not be empty.
int NewestDay(const std::vector<int>& days, int circle = 366);

}  // namespace native
