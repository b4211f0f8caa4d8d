// A recorded node as a line of the list again, in the list's bytes (CP437):
// what a week rebuilt as a list is made of (list_input/history_list.cc), and
// what a record holds each node line against to know whether its fields give
// it back (extract/history_run.cc).
//
// From the fields, a line is the keyword, the number (the net's of a line
// that opens one, else the node's, from the address), the name, location and
// sysop with blanks as underscores, the phone, the speed and the flags, the
// UTF-8 the database holds back to CP437. What a database holds is
// untrusted: a character that would end the line or the list is written '?',
// and so is one that would start another field outside the flags.
#pragma once

#include <string>
#include <string_view>

#include "history/history.h"

namespace history {

// The line as it was listed: Node::line where the record kept one, else the
// line of its fields. Without a line end.
std::string ListLineOf(const Node& node);

// The line that the node's fields alone give, Node::line aside.
std::string FieldsLineOf(const Node& node);

// Recorded text (UTF-8) in the list's bytes, as a first line's network is
// written: commas kept, what would end the line or the list '?'.
std::string ListTextOf(std::string_view utf8);

}  // namespace history
