// Addresses of the program's own code, counted from the start of its loaded
// image, so that the same build reports the same failure address every time.
#pragma once

#include <cstdint>

uint32_t ImageOffset(const void* code_address);
