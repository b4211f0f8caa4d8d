#include "runtime/dos_os2/stack_check.h"

#include <cstdint>

#include "runtime/common/caller_address.h"
#include "runtime/common/failure_codes.h"
#include "runtime/runtime.h"

namespace {

// The lowest address a frame may reach; 0 lets everything pass.
uintptr_t stack_limit = 0;

__attribute__((no_instrument_function, always_inline)) inline void Check(const void* frame,
                                                                         const void* after_check) {
  if (reinterpret_cast<uintptr_t>(frame) < stack_limit)
    EndWithFailure(FailureCode(RuntimeFailure::kStackOverflow), after_check);
}

}  // namespace

void SetStackLimit(const void* top, size_t usable) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(top);
  stack_limit = start > usable ? start - usable : 1;
}

void LiftStackLimit() { stack_limit = 0; }

__attribute__((noinline, no_instrument_function)) void CheckStack() {
  Check(__builtin_frame_address(0), CALLER_ADDRESS());
}

// The entry and exit hooks that -finstrument-functions calls in every procedure
// of the program, the entry one after the procedure has set up its frame.
extern "C" {

__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* /*procedure*/,
                                                                      void* /*call_site*/) {
  Check(__builtin_frame_address(0), CALLER_ADDRESS());
}

__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void* /*procedure*/,
                                                                     void* /*call_site*/) {}

}  // extern "C"
