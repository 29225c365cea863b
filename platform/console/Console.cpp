/*
 * Keeps the text console's window, attribute and error state, and turns written bytes into cells
 * and cursor moves on the visible page. Each byte given to ConsoleWrite passes line-end mapping,
 * then an armed failure, and then goes to the ANSI driver if that is loaded, else to Put. The
 * cursor lives in the page in screen coordinates, while GotoXY, WhereX and WhereY count from the
 * window's corner.
 */
#include "platform/console/Console.h"

#include <algorithm>

#include "platform/Machine.h"
#include "platform/console/AnsiConsole.h"
#include "platform/console/AnsiDriver.h"
#include "platform/console/LineEnds.h"

namespace pc {

namespace {

inline constexpr uint8_t PowerOnAttr = Attribute(7, 0);

struct ConsoleState {
  TextWindow window;
  uint8_t textAttr = PowerOnAttr;
  uint64_t bells = 0;
  uint16_t ioResult = 0;
  // One-shot error code, 0 when none is armed; the write that meets it moves it to ioResult.
  uint16_t failNext = 0;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

CursorState& Cursor() { return Visible().Cursor; }

// The cursor as the console sees it: a cursor that the UI kit left outside
// the window is taken as the nearest cell inside it.
void ClampCursorIntoWindow() {
  const TextWindow& w = State().window;
  CursorState& c = Cursor();
  c.X = static_cast<uint8_t>(std::clamp<int>(c.X, w.X1, w.X2));
  c.Y = static_cast<uint8_t>(std::clamp<int>(c.Y, w.Y1, w.Y2));
}

void ScrollWindowUp() {
  const TextWindow& w = State().window;
  ScreenPage& page = Visible();
  // Rows 5 to 10 as the window: five rows from 6 move to 5, then row 10 is blanked in the current
  // attribute.
  MoveRows(page, w.X1, w.X2, w.Y1 + 1, w.Y1, w.Y2 - w.Y1);
  std::fill(&page.At(w.X1, w.Y2), &page.At(w.X2, w.Y2) + 1, Cell{' ', State().textAttr});
}

void LineFeed() {
  CursorState& c = Cursor();
  if (c.Y < State().window.Y2) {
    ++c.Y;
  } else {
    ScrollWindowUp();
  }
}

void Put(uint8_t ch) {
  const TextWindow& w = State().window;
  CursorState& c = Cursor();
  switch (ch) {
    case Bel:
      ++State().bells;
      return;
    case Bs:
      if (c.X > w.X1) --c.X;
      return;
    case Cr:
      c.X = static_cast<uint8_t>(w.X1);
      return;
    case Lf:
      LineFeed();
      return;
    default:
      break;
  }
  Visible().At(c.X, c.Y) = Cell{ch, State().textAttr};
  // The wrap is immediate, so filling the window's bottom right cell scrolls it at once.
  if (c.X < w.X2) {
    ++c.X;
  } else {
    c.X = static_cast<uint8_t>(w.X1);
    LineFeed();
  }
}

}  // namespace

const TextWindow& ConsoleWindow() { return State().window; }
uint8_t ConsoleTextAttr() { return State().textAttr; }
void SetConsoleTextAttr(uint8_t attr) { State().textAttr = attr; }
uint64_t BellCount() { return State().bells; }
void FailNextConsoleWrite(uint16_t ioError) { State().failNext = ioError; }
void ResetConsole() {
  State() = ConsoleState{};
  SetAnsiConsole(false);
}

// The ANSI driver's BEL rings the console's bell.
void ansi::Bell() { ++State().bells; }

}  // namespace pc

void ConsoleInit() {
  pc::TheMachine().Boundary();
  auto& s = pc::State();
  s.window = pc::TextWindow{};
  const pc::CursorState& c = pc::Visible().Cursor;
  // Writing goes on in the colours under the cursor. The bell count and an armed failure survive,
  // unlike in ResetConsole.
  s.textAttr = pc::Visible().At(c.X, c.Y).Attr;
  s.ioResult = 0;
  pc::AnsiConsoleStart();
}

void Window(int x1, int y1, int x2, int y2) {
  pc::TheMachine().Boundary();
  // A bad rectangle changes nothing, the cursor included.
  if (x1 < 1 || y1 < 1 || x2 > pc::ScreenColumns || y2 > pc::ScreenRows || x1 > x2 || y1 > y2) {
    return;
  }
  pc::State().window = pc::TextWindow{x1, y1, x2, y2};
  pc::Cursor().X = static_cast<uint8_t>(x1);
  pc::Cursor().Y = static_cast<uint8_t>(y1);
  pc::AnsiConsoleStart();
  pc::TouchVisible();
}

void GotoXY(int x, int y) {
  pc::TheMachine().Boundary();
  const pc::TextWindow& w = pc::State().window;
  // With X1 = 10, x = 3 gives screen column 12; a target outside the window leaves the cursor
  // alone.
  const int sx = w.X1 + x - 1;
  const int sy = w.Y1 + y - 1;
  if (x < 1 || y < 1 || sx > w.X2 || sy > w.Y2) return;
  pc::Cursor().X = static_cast<uint8_t>(sx);
  pc::Cursor().Y = static_cast<uint8_t>(sy);
  pc::TouchVisible();
}

int WhereX() {
  pc::TheMachine().Boundary();
  return pc::Cursor().X - pc::State().window.X1 + 1;
}

int WhereY() {
  pc::TheMachine().Boundary();
  return pc::Cursor().Y - pc::State().window.Y1 + 1;
}

void ConsoleWrite(uint8_t ch) {
  if (pc::WriteMappedLineEnd(ch)) return;  // --imap (LineEnds.h)
  pc::TheMachine().Boundary();
  auto& s = pc::State();
  if (s.failNext != 0) {
    s.ioResult = s.failNext;
    s.failNext = 0;
    return;
  }
  // Must come before the write: Put compares only with the window's edges and relies on starting
  // inside them.
  pc::ClampCursorIntoWindow();
  if (pc::AnsiConsoleLoaded()) {
    pc::AnsiWrite(ch);
  } else {
    pc::Put(ch);
  }
  pc::TouchVisible();
}

void ConsoleWrite(std::string_view text) {
  // An armed failure costs one byte; the rest of the text is still written.
  for (char ch : text) ConsoleWrite(static_cast<uint8_t>(ch));
}

void ConsoleFlush() { pc::TheMachine().DeliverPending(); }

uint16_t ConsoleIoResult() {
  const uint16_t result = pc::State().ioResult;
  // Reading clears the code, so a second call gives 0.
  pc::State().ioResult = 0;
  return result;
}
