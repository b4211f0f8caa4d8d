// The stack check of the DOS and OS/2 builds. Every procedure of the program
// checks on entry that its frame still fits in the 16 KB stack, keeping the
// target's reserve for the ending; when it does not, the program ends with
// failure 202 charged to the address just after the check in that procedure.
//
// The compiler puts the check at the entry of each procedure: the program's
// code is built with -finstrument-functions for these two targets, and the
// entry hook below compares the stack pointer with one limit.
#pragma once

#include <cstddef>

inline constexpr size_t kStackSize = 16384;

// Called by the start-up: `top` is where the program's stack begins (the
// start-up's own frame); frames may reach `usable` bytes below it. Until this is
// called, and again once the ending has begun, the check lets everything pass.
void SetStackLimit(const void* top, size_t usable);
void LiftStackLimit();

// The check itself, for code that is not built with the entry hook.
void CheckStack();
