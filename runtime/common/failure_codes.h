// The run-time failure codes, one table for every target: the DOS and OS/2
// failure reports show them and end with them as exit status, and the Windows
// exception report ends with the code of the same kind of failure.
#pragma once

#include <cstdint>

enum class RuntimeFailure : uint8_t {
  kDivisionByZero,  // integer or float division by zero, or a quotient too large
  kArrayBounds,
  kStackOverflow,  // the stack check, a guard page, an exhausted stack
  kFloatOverflow,
  kFloatUnderflow,  // also the float stack check
  kFloatInvalid,
  kFloatInexact,
  kOverlayCall,  // DOS: interrupt 3Fh, which the program never uses
  kFloatDenormal,
  kIntegerOverflow,
  kAccessViolation,
  kOtherFailure,    // every other processor exception, and the runtime's own failures
  kHeapNotCreated,  // Windows: the runtime's heap cannot be made at start-up
};

constexpr int FailureCode(RuntimeFailure failure) {
  switch (failure) {
    case RuntimeFailure::kDivisionByZero: return 200;
    case RuntimeFailure::kArrayBounds: return 201;
    case RuntimeFailure::kStackOverflow: return 202;
    case RuntimeFailure::kFloatOverflow: return 205;
    case RuntimeFailure::kFloatUnderflow: return 206;
    case RuntimeFailure::kFloatInvalid: return 207;
    case RuntimeFailure::kFloatInexact: return 208;
    case RuntimeFailure::kOverlayCall: return 208;
    case RuntimeFailure::kFloatDenormal: return 209;
    case RuntimeFailure::kIntegerOverflow: return 215;
    case RuntimeFailure::kAccessViolation: return 216;
    case RuntimeFailure::kOtherFailure: return 217;
    case RuntimeFailure::kHeapNotCreated: return 218;
  }
  return 217;
}

// DOS: the break key ends the program with this status, without a report.
inline constexpr int kBreakStatus = 255;
