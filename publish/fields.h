// The pieces the data formats share: an entry and the list's facts as JSON,
// an entry as a CSV row.
#pragma once

#include <string>
#include <string_view>

#include "publish/facts.h"

namespace publish {

// A file's name without its folders: what a published list shows of where
// it was read, which says nothing of the server's folders.
std::string_view FileNameOnly(std::string_view name);

// "1997-01-03", or empty when the list states no date.
std::string IsoDate(const ListFacts& facts);

// A CRC-16 as lists state it: five digits.
std::string CrcDigits(uint16_t crc);

// {"kind": ..., "address": ..., ..., "down": N} on one line; a node without
// the counts; with its node fields, "node" ... "net" after them; a version
// of a history without the counts, "from" and "to" (null while listed in the
// newest week) after the node fields.
void AppendJsonEntry(std::string* out, const Entry& entry);
// The same bytes for the entry that a node line (kind kNode) at `place`
// becomes (NodeFieldsOf, its name and location Blanked), made from the
// line's own fields without the entry.
void AppendJsonNodeLine(std::string* out, const NodeLine& line, const Placement& place);
// The same written at `at`, which has JsonRoomOfNodeLine(line) bytes of room:
// where it ends.
size_t JsonRoomOfNodeLine(const NodeLine& line);
char* PutJsonNodeLine(char* at, const NodeLine& line, const Placement& place);

// {"network": ..., "files": [...], "date": ..., "day_number": ..., "crc": {...}} on one line.
void AppendJsonList(std::string* out, const ListFacts& facts);

// The CSV header line, without its line end; with every node published,
// kCsvNodeColumns follow it, and for the versions of a history
// kCsvVersionColumns after them.
extern const char kCsvHeader[];
extern const char kCsvNodeColumns[];
extern const char kCsvVersionColumns[];

// kind,address,name,location,nodes,total,hub,pvt,hold,down (empty for a
// node and a version), with `nodes` the node's columns (the flags joined by
// commas, the services as "binkp://host:port" joined by blanks) and a
// version's from and to, and CR LF.
void AppendCsvEntry(std::string* out, const Entry& entry, bool nodes = false);

// "binkp://host:24554", an IPv6 host in brackets: a service in the list's bytes.
std::string ServiceText(const NodeService& service);

}  // namespace publish
