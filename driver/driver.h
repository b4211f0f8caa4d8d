// The command line: usage screen, switches and the two file names.
#pragma once

// Scans the argument words and runs the extraction; never returns.
[[noreturn]] void RunDriver();

// Writes the usage screen and ends the program with status 0.
[[noreturn]] void ShowUsage();

// Writes the native edition's help (driver/help.cc; nothing in the targets,
// whose usage screen ShowUsage writes).
void WriteHelp();
