#include "runtime/win32/console_writer.h"

ConsoleWriter TheConsoleWriter;

const ConsoleCalls& Kernel32ConsoleCalls() {
  static const ConsoleCalls calls = {GetConsoleScreenBufferInfo, WriteFile,
                                     ScrollConsoleScreenBufferA, SetConsoleCursorPosition};
  return calls;
}

void ConsoleWriter::Attach(HANDLE output, const ConsoleCalls& calls) {
  calls_ = calls;
  output_ = output;
  CONSOLE_SCREEN_BUFFER_INFO info;
  console_ = calls_.get_screen_buffer_info(output, &info) != 0;
  if (!console_) return;
  // The window is the whole screen buffer.
  window_ = {0, 0, static_cast<SHORT>(info.dwSize.X - 1), static_cast<SHORT>(info.dwSize.Y - 1)};
  cursor_ = info.dwCursorPosition;
}

void ConsoleWriter::Write(const char* bytes, DWORD size) {
  if (calls_.write_file == nullptr) return;  // not attached yet: nowhere to write
  DWORD written = 0;
  if (!console_) {
    if (size > 0) calls_.write_file(output_, bytes, size, &written, nullptr);
    return;
  }
  DWORD start = 0;
  for (DWORD i = 0; i + 1 < size; ++i) {
    if (bytes[i] == '\r' && bytes[i + 1] == '\n') {
      WriteInRow(bytes + start, i - start);
      NewLine();
      start = ++i + 1;
    }
  }
  WriteInRow(bytes + start, size - start);
}

void ConsoleWriter::WriteInRow(const char* bytes, DWORD size) {
  while (size > 0) {
    if (cursor_.X > window_.Right) NewLine();
    DWORD room = static_cast<DWORD>(window_.Right - cursor_.X + 1);
    DWORD piece = size < room ? size : room;
    DWORD written = 0;
    calls_.write_file(output_, bytes, piece, &written, nullptr);
    cursor_.X = static_cast<SHORT>(cursor_.X + piece);
    bytes += piece;
    size -= piece;
  }
}

void ConsoleWriter::NewLine() {
  cursor_.X = window_.Left;
  ++cursor_.Y;
  if (cursor_.Y > window_.Bottom) {
    SMALL_RECT rows_below_top = {window_.Left, static_cast<SHORT>(window_.Top + 1), window_.Right,
                                 window_.Bottom};
    CHAR_INFO blank;
    blank.Char.AsciiChar = ' ';
    blank.Attributes = 0x07;
    calls_.scroll_screen_buffer(output_, &rows_below_top, &window_,
                                COORD{window_.Left, window_.Top}, &blank);
    cursor_.Y = window_.Bottom;
  }
  calls_.set_cursor_position(output_, cursor_);
}
