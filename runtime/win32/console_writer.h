// Standard output on the Windows target: every text goes out at once. On a
// console the writer keeps the cursor inside the window it took at start-up,
// breaking text at the window's right edge and scrolling at its bottom row;
// redirected output receives the bytes unchanged.
#pragma once

#include "runtime/win32/kernel32.h"

// The console calls the writer makes: KERNEL32's own, or a test's stand-in.
struct ConsoleCalls {
  BOOL(WINAPI* get_screen_buffer_info)(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO information);
  BOOL(WINAPI* write_file)
  (HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
  BOOL(WINAPI* scroll_screen_buffer)
  (HANDLE console, const SMALL_RECT* scroll, const SMALL_RECT* clip, COORD destination,
   const CHAR_INFO* fill);
  BOOL(WINAPI* set_cursor_position)(HANDLE console, COORD position);
};

const ConsoleCalls& Kernel32ConsoleCalls();

class ConsoleWriter {
 public:
  void Attach(HANDLE output, const ConsoleCalls& calls = Kernel32ConsoleCalls());
  // A CR LF inside the bytes is a line end. Failures are not reported.
  void Write(const char* bytes, DWORD size);

 private:
  void WriteInRow(const char* bytes, DWORD size);
  void NewLine();

  ConsoleCalls calls_ = {};
  HANDLE output_ = nullptr;
  bool console_ = false;
  SMALL_RECT window_ = {};
  COORD cursor_ = {};
};

extern ConsoleWriter TheConsoleWriter;
