// The Windows runtime's exception report: the text of a failure that reached
// a frame, through the console writer, and the ending after it.
#pragma once

#include "runtime/win32/exception_classes.h"

// Writes the exception report and ends the program with the failure's status.
[[noreturn]] void ReportException(ExceptionObject* object);
