// The ANSI console driver fed arbitrary bytes as the terminal's console
// gets them from the line, in the terminal's window (rows 1-24) with the
// status row below it. The first byte chooses how the input is cut into
// writes (each write is one ConsoleWrite of up to that many bytes), so
// sequences split across writes are covered. Whatever the bytes:
// - row 25 never changes, has no underline marks, and the cursor never
//   leaves the window;
// - after a CAN the reader is out of any sequence (a CR inside one acts and
//   the sequence goes on, as on a VT100), and a cursor position sequence
//   and a character after it land where they should (the driver is never
//   wedged and loses no text that follows);
// - the answers put into the keyboard buffer are whole reports, never more
//   than the BIOS buffer holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzMachine.h"
#include "platform/Machine.h"
#include "platform/console/AnsiConsole.h"
#include "platform/console/AnsiDriver.h"
#include "platform/console/Console.h"
#include "platform/console/Keyboard.h"
#include "platform/console/Screen.h"
#include "platform/ui/UiKit.h"

namespace {

using fuzzsupport::Fail;
constexpr int WindowRows = 24;

void CheckCursorInWindow() {
  const pc::CursorState& c = pc::Visible().Cursor;
  if (c.X < 1 || c.X > pc::ScreenColumns || c.Y < 1 || c.Y > WindowRows) {
    Fail("the cursor left the window at row", c.Y);
  }
}

// Every answer starts with ESC [ and ends with its final byte.
void CheckAnswers() {
  if (pc::KeysWaiting() > pc::BiosKeyBufferKeys) Fail("answers beyond the key buffer", pc::KeysWaiting());
  bool inAnswer = false;
  while (KeyPressed()) {
    const uint8_t b = ReadKey();
    if (!inAnswer && b != 0x1B) Fail("an answer that does not start with ESC", b);
    inAnswer = !(b == 'R' || b == 'n' || b == 'c');
  }
  if (inAnswer) Fail("an answer cut short");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  pc::TheMachine().Reset();
  pc::ResetScreen();
  pc::ResetKeyboard();
  pc::ResetConsole();
  pc::SetAnsiConsole(true);
  ConsoleInit();
  Window(1, 1, 80, WindowRows);
  ScrClearRow(25, 9, 7);
  ScrWriteText(65, 25, "F10 FOR MENU");
  pc::Cell status[pc::ScreenColumns];
  for (int x = 1; x <= pc::ScreenColumns; ++x) status[x - 1] = pc::Visible().At(x, 25);

  const size_t piece = 1 + data[0] % 16;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t at = 0; at < input.size(); at += piece) {
    ConsoleWrite(input.substr(at, piece));
    CheckCursorInWindow();
  }
  CheckAnswers();

  pc::CellMarks marks;
  pc::AnsiShownMarks(marks);
  for (int x = 1; x <= pc::ScreenColumns; ++x) {
    if (marks.At(x, 25) != 0) Fail("a mark on row 25 at column", x);
  }
  ConsoleWrite("\x18\r");
  if (pc::ansi::Driver().Reader.InSequence()) Fail("a sequence still open after CAN");
  ConsoleWrite("\x1b[?6l\x1b[1;1HZ");
  if (pc::Visible().At(1, 1).Char != 'Z') Fail("text after the input was lost");
  for (int x = 1; x <= pc::ScreenColumns; ++x) {
    if (!(pc::Visible().At(x, 25) == status[x - 1])) Fail("row 25 changed at column", x);
  }
  pc::ResetConsole();
  return 0;
}
