// Standard output on the Windows target: every text goes out at once. On a
// console the writer keeps the cursor inside the window it took at start-up,
// breaking text at the window's right edge and scrolling at its bottom row;
// redirected output receives the bytes unchanged.
#pragma once

#include "runtime/win32/kernel32.h"

class ConsoleWriter {
 public:
  void Attach(HANDLE output);
  // A CR LF inside the bytes is a line end. Failures are not reported.
  void Write(const char* bytes, DWORD size);

 private:
  void WriteInRow(const char* bytes, DWORD size);
  void NewLine();

  HANDLE output_ = nullptr;
  bool console_ = false;
  SMALL_RECT window_ = {};
  COORD cursor_ = {};
};

extern ConsoleWriter TheConsoleWriter;
