// The exit statuses of the program, which batch jobs and scripts rely on.
// The driver ends with the first three, the extraction run with the others;
// only the native edition ends with 7, 8 and 9.
#pragma once

enum ExitStatus : int {
  kSuccess = 0,            // usage screen shown, or the information file written
  kIllegalParameter = 1,   // an unknown switch, or a third file name
  kMissingFileNames = 2,   // fewer than two file names
  kCannotReadInput = 3,    // the nodelist cannot be opened, or a read of it failed
  kOutputExists = 4,       // the information file exists and overwriting was not asked for
  kCannotWriteOutput = 5,  // the information file cannot be created or written
  kPointList = 6,          // the nodelist is a point list
  kListCheckFailed =
      7,              // the list refused for its CRC (where the edition checks lists, when asked)
  kUnchanged = 8,     // the information file held what would be written, and was left (when asked)
  kNothingFound = 9,  // --find found no node: nothing written
};
