// Addresses of the program's own code, counted from the start of its loaded
// image, so that the same build reports the same address every time.
#pragma once

#include <cstdint>

uint32_t ImageOffset(const void* code_address);

// The address just after the call to the function that uses it.
#define CALLER_ADDRESS() (__builtin_extract_return_addr(__builtin_return_address(0)))

// The instruction at which a signal stopped the program, read from the context
// that the host hands to a signal handler (its third argument). For a fault it
// is the faulting instruction; for a signal sent from outside, wherever the
// program was.
const void* InterruptedInstruction(const void* signal_context);
