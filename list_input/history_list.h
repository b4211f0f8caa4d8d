// A history database (history/history.h) read where a list can be: told by
// its content, the SQLite header and the history's application id, and
// handed out as the list of a recorded week, rebuilt from its nodes, so that
// whatever reads lists reads it unchanged.
//
// The week's list is written to an unnamed temporary file before a byte of it
// is read: the database is asked once, whole, and what is held in memory is
// one node at a time, however many the week has. The rebuilt list has a first
// line stating the network, the date and the day number recorded, and no CRC
// (it is not the file that was distributed); then each node line in the
// list's order, as it was listed (history/list_line.h: made from its fields,
// or the line the record kept where they do not give it back). What a
// database holds is untrusted: nothing in it can break a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "list_input/list_status.h"

namespace list_input {

// Whether the bytes open as an SQLite database file ("SQLite format 3\0").
bool IsSqliteHeader(const uint8_t* bytes, size_t size);
// Whether an SQLite header states the history's application id.
bool HasHistoryId(const uint8_t* bytes, size_t size);

// The week of the history database at `path` recorded for `date`
// (YYYY-MM-DD: the newest on or before it), or the newest week when `date`
// is empty, written as a list into a new unnamed temporary file, *fd, at its
// start. Every refusal of the database is kNotAList.
[[nodiscard]] ListStatus WriteRecordedWeek(const std::string& path, const std::string& date,
                                           int* fd);

}  // namespace list_input
