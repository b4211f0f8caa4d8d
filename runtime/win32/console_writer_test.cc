// The console writer's window arithmetic against a console stand-in: a tiny
// screen buffer that records what reaches each cell and refuses text that
// would run past the right edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/win32/console_writer.h"

namespace {

struct FakeConsole {
  int width = 0;
  int height = 0;
  std::vector<std::string> rows;
  COORD cursor = {0, 0};
  int scrolls = 0;
  bool is_console = true;
  std::string plain;  // what a handle that is not a console receives
  std::vector<std::string> errors;

  void Reset(int w, int h, COORD at) {
    width = w;
    height = h;
    rows.assign(h, std::string(w, '.'));
    cursor = at;
  }
};

FakeConsole fake;

BOOL WINAPI FakeInfo(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO information) {
  if (!fake.is_console) return false;
  *information = CONSOLE_SCREEN_BUFFER_INFO{};
  information->dwSize = {static_cast<SHORT>(fake.width), static_cast<SHORT>(fake.height)};
  information->dwCursorPosition = fake.cursor;
  information->srWindow = {0, 0, static_cast<SHORT>(fake.width - 1),
                           static_cast<SHORT>(fake.height - 1)};
  return true;
}

BOOL WINAPI FakeWrite(HANDLE, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED) {
  const char* bytes = static_cast<const char*>(buffer);
  *written = count;
  if (!fake.is_console) {
    fake.plain.append(bytes, count);
    return true;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (fake.cursor.X >= fake.width || fake.cursor.Y >= fake.height) {
      fake.errors.push_back("past the window: " + std::string(bytes, count));
      return true;
    }
    fake.rows[fake.cursor.Y][fake.cursor.X++] = bytes[i];
  }
  return true;
}

BOOL WINAPI FakeScroll(HANDLE, const SMALL_RECT* scroll, const SMALL_RECT* clip, COORD destination,
                       const CHAR_INFO* fill) {
  if (scroll->Top != 1 || scroll->Bottom != fake.height - 1 || destination.Y != 0 ||
      clip->Bottom != fake.height - 1) {
    fake.errors.push_back("scroll of an unexpected area");
  }
  ++fake.scrolls;
  fake.rows.erase(fake.rows.begin());
  fake.rows.push_back(std::string(fake.width, fill->Char.AsciiChar));
  return true;
}

BOOL WINAPI FakeSetCursor(HANDLE, COORD position) {
  if (position.X < 0 || position.X >= fake.width || position.Y < 0 || position.Y >= fake.height) {
    fake.errors.push_back("cursor outside the window");
  }
  fake.cursor = position;
  return true;
}

const ConsoleCalls kFakeCalls = {FakeInfo, FakeWrite, FakeScroll, FakeSetCursor};

void Write(ConsoleWriter& writer, const std::string& text) {
  writer.Write(text.data(), static_cast<DWORD>(text.size()));
}

TEST(ConsoleWriter, BreaksAtTheRightEdgeAndScrollsAtTheBottom) {
  fake = FakeConsole{};
  fake.Reset(10, 3, {0, 0});
  ConsoleWriter writer;
  writer.Attach(nullptr, kFakeCalls);
  Write(writer, "abcdefghijklmno\r\n");
  EXPECT_EQ(fake.rows, (std::vector<std::string>{"abcdefghij", "klmno.....", ".........."}));
  EXPECT_EQ(fake.cursor.Y, 2);
  Write(writer, "1234567890");
  Write(writer, "\r\n");
  EXPECT_EQ(fake.scrolls, 1);
  Write(writer, "xyz\r\nlast");
  EXPECT_EQ(fake.rows, (std::vector<std::string>{"1234567890", "xyz       ", "last      "}));
  EXPECT_EQ(fake.scrolls, 2);
  EXPECT_EQ(fake.cursor.X, 4);
  EXPECT_EQ(fake.cursor.Y, 2);
  EXPECT_TRUE(fake.errors.empty()) << fake.errors.front();
}

TEST(ConsoleWriter, StartsWhereTheCursorStands) {
  fake = FakeConsole{};
  fake.Reset(10, 3, {7, 1});
  ConsoleWriter writer;
  writer.Attach(nullptr, kFakeCalls);
  Write(writer, "abcdef");
  Write(writer, "ghijklmnopqrstu");
  EXPECT_EQ(fake.rows, (std::vector<std::string>{".......abc", "defghijklm", "nopqrstu  "}));
  EXPECT_EQ(fake.scrolls, 1);
  EXPECT_TRUE(fake.errors.empty()) << fake.errors.front();
}

TEST(ConsoleWriter, PassesRedirectedOutputUnchanged) {
  fake = FakeConsole{};
  fake.is_console = false;
  ConsoleWriter writer;
  writer.Attach(nullptr, kFakeCalls);
  const std::string text =
      std::string(300, 'x') + "\r\n\r\nlone \n and \r, " + std::string(1, '\x1a');
  Write(writer, text);
  Write(writer, "\r\n");
  EXPECT_EQ(fake.plain, text + "\r\n");
}

}  // namespace
