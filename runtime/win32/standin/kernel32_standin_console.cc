// KERNEL32 as this system stands in for it: the console. A terminal is a
// console whose window is the whole screen buffer. The break (SIGINT),
// SIGQUIT, the closing of the terminal (SIGHUP) and SIGTERM are its control
// events.
#include <csignal>
#include <cstdint>

#include "host/host_files.h"
#include "host/host_signals.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/standin/kernel32_standin.h"

using kernel32_standin::Answer;
using kernel32_standin::Descriptor;
using kernel32_standin::IsConsole;

namespace {

// The console's cursor as this stand-in tracks it on a terminal.
COORD console_cursor = {0, 0};

void EmitToConsole(HANDLE console, const char* bytes, DWORD size) {
  uint32_t written = 0;
  host::Write(Descriptor(console), bytes, size, &written);
}

}  // namespace

namespace kernel32_standin {

bool IsConsole(HANDLE handle) { return host::IsTerminal(Descriptor(handle)); }

void FollowConsoleCursor(const char* bytes, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    if (bytes[i] == '\r')
      console_cursor.X = 0;
    else if (bytes[i] == '\n')
      ++console_cursor.Y;
    else
      ++console_cursor.X;
  }
}

}  // namespace kernel32_standin

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO information) {
  int columns = 0, rows = 0;
  if (!IsConsole(console) || !host::TerminalSize(Descriptor(console), &columns, &rows)) {
    return Answer(host::Fault::kInvalidHandle);
  }
  if (console_cursor.Y >= rows) console_cursor.Y = static_cast<SHORT>(rows - 1);
  *information = CONSOLE_SCREEN_BUFFER_INFO{};
  information->dwSize = {static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
  information->dwCursorPosition = console_cursor;
  information->srWindow = {0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  information->dwMaximumWindowSize = information->dwSize;
  return Answer(host::Fault::kNone);
}

// A terminal scrolls by itself when a line feed reaches its bottom row.
BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE console, const SMALL_RECT* /*scroll*/,
                                       const SMALL_RECT* /*clip*/, COORD /*destination*/,
                                       const CHAR_INFO* /*fill*/) {
  if (!IsConsole(console)) return Answer(host::Fault::kInvalidHandle);
  EmitToConsole(console, "\n", 1);
  return Answer(host::Fault::kNone);
}

// The terminal's cursor moves down by line feeds and to the left edge by a
// carriage return: all that the console writer asks of it.
BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position) {
  if (!IsConsole(console)) return Answer(host::Fault::kInvalidHandle);
  for (; console_cursor.Y < position.Y; ++console_cursor.Y) EmitToConsole(console, "\n", 1);
  if (position.X == 0 && console_cursor.X != 0) EmitToConsole(console, "\r", 1);
  console_cursor = position;
  return Answer(host::Fault::kNone);
}

BOOL WINAPI SetConsoleMode(HANDLE console, DWORD /*mode*/) {
  return Answer(IsConsole(console) ? host::Fault::kNone : host::Fault::kInvalidHandle);
}

// ---------------------------------------------------------------------------
// Control events, from the signals that stand for them.

namespace {

struct ControlSignal {
  int signal;
  DWORD event;
};
constexpr ControlSignal kControlSignals[] = {{SIGINT, CTRL_C_EVENT},
                                             {SIGQUIT, CTRL_BREAK_EVENT},
                                             {SIGHUP, CTRL_CLOSE_EVENT},
                                             {SIGTERM, CTRL_SHUTDOWN_EVENT}};

constexpr int kMostControlHandlers = 8;
PHANDLER_ROUTINE control_handlers[kMostControlHandlers];
int control_handler_count = 0;
bool control_signals_taken = false;

void OnControlSignal(int signal_number, siginfo_t* /*info*/, void* /*context*/) {
  for (const ControlSignal& entry : kControlSignals) {
    if (entry.signal != signal_number) continue;
    for (int i = control_handler_count - 1; i >= 0; --i) {
      if (control_handlers[i](entry.event)) return;
    }
  }
  host::EndBySignal(signal_number);
}

}  // namespace

BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (handler == nullptr) return Answer(host::Fault::kNone);
  if (!add) {
    for (int i = 0; i < control_handler_count; ++i) {
      if (control_handlers[i] != handler) continue;
      for (int j = i + 1; j < control_handler_count; ++j)
        control_handlers[j - 1] = control_handlers[j];
      --control_handler_count;
      return Answer(host::Fault::kNone);
    }
    return Answer(host::Fault::kGeneral);
  }
  if (control_handler_count == kMostControlHandlers) return Answer(host::Fault::kGeneral);
  control_handlers[control_handler_count++] = handler;
  if (!control_signals_taken) {
    control_signals_taken = true;
    // A signal the process was started ignoring (a job in the background) stays ignored.
    for (const ControlSignal& entry : kControlSignals) {
      if (!host::SignalIgnored(entry.signal))
        host::ClaimSignal(entry.signal, OnControlSignal, host::kSignalPlain);
    }
  }
  return Answer(host::Fault::kNone);
}
