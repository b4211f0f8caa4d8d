// The address just after the call to the function that uses it: where a
// run-time failure is charged to, on every target.
#pragma once

#define CALLER_ADDRESS() (__builtin_extract_return_addr(__builtin_return_address(0)))
