// The pieces the data formats share: an entry and the list's facts as JSON,
// an entry as a CSV row.
#pragma once

#include <string>

#include "publish/facts.h"

namespace publish {

// "1997-01-03", or empty when the list states no date.
std::string IsoDate(const ListFacts& facts);

// A CRC-16 as lists state it: five digits.
std::string CrcDigits(uint16_t crc);

// {"kind": ..., "address": ..., ..., "down": N} on one line.
void AppendJsonEntry(std::string* out, const Entry& entry);

// {"files": [...], "date": ..., "day_number": ..., "crc": {...}} on one line.
void AppendJsonList(std::string* out, const ListFacts& facts);

// The CSV header line, without its line end.
extern const char kCsvHeader[];

// kind,address,name,location,nodes,total,hub,pvt,hold,down and CR LF.
void AppendCsvEntry(std::string* out, const Entry& entry);

}  // namespace publish
