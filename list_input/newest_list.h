// Which file (or files) to read when the user names a nodelist.
//
// "-" (standard input) and a name that is no folder and no NODEDIFF (a list,
// an archive, a FIFO, a device) are read as they are. A NODEDIFF named
// directly is applied to the list it changes, found beside it.
//
// Otherwise the candidates are the regular files named <base>.<ddd> (three
// decimal digits 001-366: a list, or a NODEDIFF, of day ddd) or <base>.<L><dd>
// (a letter and two digits: an archive of the list or diff of a day ending
// in dd, such as NODELIST.Z33, NODEDIFF.A03):
//  - a folder: every such file in it. The lists among them must all have one
//    base name, compared without regard to case; lists of several base names
//    are refused and the names listed, so that the user can name one. Diffs
//    are told by their content (node_diff.h), whatever their name;
//  - a name that does not exist: such files beside it whose base is that name
//    (without regard to case; NODELIST finds NODELIST.226 and nodelist.Z40),
//    with the diffs beside it that lead on from those lists (NODEDIFF.233).
//
// What each candidate gives: a list gives itself; a diff gives the list it
// makes, applied to the list it changes: the candidate whose (resulting)
// first line is the diff's first line, itself a list or a diff, so that a
// chain of diffs is applied in order from the newest full list it reaches.
//
// The newest of what the candidates give, by date. A list's date is the one
// its first line states (list_header.h); a diff's, the one the first line of
// the list it makes states. Where none is stated, the date comes from its day
// number (from its first line, else its name: rules 1 to 3 below) and its
// modification time: the files written within an hour of each other (a
// folder copied, an archive unpacked) are taken together, the newest of
// their day numbers by the circle of NewestDay (day_number.h) is dated the latest of that
// day up to two weeks after they were written (a list arrives before its
// date, never long before), and the others the latest of their days before
// it. A file without a day number is dated by its modification time. So the
// day number orders lists written together, and the times lists written
// apart: a list of last January never passes for this one.
//
// An archive's day number, where its first line states none, is, in this
// order:
//  1. the day number in the name of the member that would be read from it
//     (ListReader's choice), when that name carries one (NODELIST.Z40 holding
//     NODELIST.240 is day 240);
//  2. otherwise the day number ending in its two digits (dd, dd+100, dd+200,
//     dd+300, within 1-366) nearest on the circle of 366 days to the newest
//     of the days known otherwise, the later one when two are as near;
//  3. when no day is known that way, the newest of the archives' two digits
//     on a circle of 100 (the one just before the largest gap: {95, 02, 88}
//     -> 02) ends that newest day in rule 2: the latest day number ending in
//     them that the files' times allow (302 in November).
//
// Of what is as new, a plain list before an archived one, either before a
// list made by diffs; then the newer modification time (of the last file of
// a chain), then the lower file name. A list that a chain of diffs reaches
// is reached by the fewest diffs, from a plain list before an archived one.
//
// The list before (ChoosePreviousList, for the changes since last week's
// list): the newest, by the same rule, of what the same candidates give that
// is dated before the list the name means, and that can be read (a diff
// whose list is missing is passed over). Its twin of the same date (the
// list and its archive) is not before it. A folder and a name without its
// day number give their newest list; a list, an archive or a diff named
// directly gives itself, among the candidates beside it of its name (of the
// list it changes, for a diff). Standard input, a FIFO or a device has
// nothing beside it: no list before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "list_input/list_reader.h"

namespace list_input {

enum class ListChoiceFault : uint8_t {
  kNone,
  kNoList,            // no candidate
  kSeveralNames,      // the folder holds lists of more than one base name
  kFolderUnreadable,  // the folder named cannot be listed
  kNoBaseList,        // the newest is a diff whose list is not there
  kChainTooLong,      // the newest is a diff that ends too long a chain of them
  kNoListBefore,      // ChoosePreviousList: nothing readable dated before the list named
};

struct ChosenList {
  ListChoiceFault fault = ListChoiceFault::kNone;
  std::string path;                // the list to read: the name typed, or a candidate beside it
  std::vector<std::string> diffs;  // the diffs applied to it, in order
  int system_error = 0;            // errno, for kFolderUnreadable
  // The file a refusal is about (the diff, for kNoBaseList); empty when it is
  // about the name typed.
  std::string subject;
  // Lower-case English, without the subject: "no nodelist found in the
  // folder", "the folder holds lists of several names: FSXNET, NODELIST".
  std::string reason;
  // The name typed, where it is a file that opens: opened already to look at
  // its head, and to be read on from its start (the list, or the last diff).
  // A failure met in its head is met again when it is read.
  std::unique_ptr<ListReader> opened;

  bool ok() const { return fault == ListChoiceFault::kNone; }
};

ChosenList ChooseList(const std::string& typed);
// The list before the one ChooseList(typed) gives (never `opened`).
ChosenList ChoosePreviousList(const std::string& typed);

}  // namespace list_input
