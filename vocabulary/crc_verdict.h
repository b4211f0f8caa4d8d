// The verdict on a distribution nodelist's CRC, one type from the list input
// that reaches it (list_input/list_crc.h), through the runtime interface's
// report of a list read (runtime/runtime.h), to the formats that publish it
// (publish/facts.h). Pure: it includes nothing, so that every layer may
// include it.
#pragma once

#include <cstdint>

enum class CrcVerdict : uint8_t {
  kUnchecked,  // the first line states no CRC
  kMatches,    // the CRC of what was read is the one the first line states
  kMismatch,
};
