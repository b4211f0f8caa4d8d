// The exit-handler slot of the DOS and OS/2 endings: one procedure or nothing.
// A handler that wants an earlier one to run as well puts it back before it
// returns.
#pragma once

using ExitProcedure = void (*)();

extern ExitProcedure ExitHandler;

// While the slot holds a procedure: take it out, empty the slot, clear the
// error state and call it.
void RunExitHandlers();
