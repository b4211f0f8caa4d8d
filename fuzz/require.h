// The fuzzers' check: a rule that does not hold is a finding, and where it was
// is told first (libFuzzer then keeps the input that broke it).
#pragma once

#include <cstdio>
#include <cstdlib>

#define Require(holds)                                                                \
  do {                                                                                \
    if (!(holds)) {                                                                   \
      std::fprintf(stderr, "%s:%d: does not hold: %s\n", __FILE__, __LINE__, #holds); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (false)
