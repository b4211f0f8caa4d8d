// The frames that protect a block of the Windows runtime, the filter that
// sends the system's exceptions to them, and the raising of the runtime's own
// failures. The frame list is process-wide and guarded by one mutex.
#pragma once

#include "runtime/win32/exception_classes.h"
#include "runtime/win32/kernel32.h"

// What writes the exception report and ends the program.
using ExceptionReport = void (*)(ExceptionObject* object);

// Installed by the start-up: the frame list's mutex and the filter. The
// exception objects come from `object_heap`; a failure raised while no frame
// is registered goes to `report` at once.
void InstallExceptionHandling(HANDLE object_heap, ExceptionReport report);

// Called by the system for every exception that no other handler takes: sends
// a failure of a known kind to the chosen frame and answers "continue
// execution"; answers "continue searching" for everything else.
LONG WINAPI ExceptionFilter(PEXCEPTION_POINTERS pointers);

// Runs body(data) inside a frame of its own. Null when the body returned; the
// object that reached the frame otherwise, the frame being removed by then.
ExceptionObject* RunInFrame(void (*body)(void*), void* data);

// Hands the object to the chosen frame, or to the installed report when no
// frame is registered. Whatever ran since the frame's registration is abandoned.
[[noreturn]] void RaiseFailure(ExceptionObject* object);

// A failure of the runtime itself, charged to the call instruction that
// invoked the failing operation (`return_address` is the address after it).
[[noreturn]] void RaiseRunTimeFailure(ExceptionClass kind, const void* return_address,
                                      int error_code);
