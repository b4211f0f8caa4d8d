// The run-time failure codes, one table for every target: the DOS and OS/2
// failure reports show them and end with them as exit status, and the Windows
// exception report ends with the code of the same kind of failure.
#pragma once

#include <cstdint>

enum class Failure : uint8_t {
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
  kOtherFailure,    // every other processor exception, and the run time's own failures
  kHeapNotCreated,  // Windows: the run time's heap cannot be made at start-up
};

constexpr int FailureCode(Failure failure) {
  switch (failure) {
    case Failure::kDivisionByZero: return 200;
    case Failure::kArrayBounds: return 201;
    case Failure::kStackOverflow: return 202;
    case Failure::kFloatOverflow: return 205;
    case Failure::kFloatUnderflow: return 206;
    case Failure::kFloatInvalid: return 207;
    case Failure::kFloatInexact: return 208;
    case Failure::kOverlayCall: return 208;
    case Failure::kFloatDenormal: return 209;
    case Failure::kIntegerOverflow: return 215;
    case Failure::kAccessViolation: return 216;
    case Failure::kOtherFailure: return 217;
    case Failure::kHeapNotCreated: return 218;
  }
  return 217;
}

// DOS: the break key ends the program with this status, without a report.
inline constexpr int kBreakStatus = 255;
