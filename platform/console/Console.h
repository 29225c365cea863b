#pragma once
// The run time's console: a text window on the visible screen and character
// output through it.
//
// How it works
// - The console cursor is the screen's hardware cursor (pc::Visible().Cursor),
//   so the UI kit's CurRead/CurPlace and the console agree on where it is.
//   Positions inside the window are window-relative (1,1 = its top left).
// - ConsoleWrite acts on four control bytes: BEL rings the host's bell (the
//   renderer sends it, rate-limited), BS goes one column left but never past
//   the window's first column and erases nothing, CR goes to the first
//   column, LF goes one row down in the same column and at the window's
//   bottom scrolls the window up by one row with a blank bottom row. Every
//   other byte is shown at the cursor, which advances; after the window's
//   last column it goes to the first column of the next row (scrolling as LF).
// - Output is written in the text attribute that ConsoleInit found under the
//   cursor, and always to the visible screen, whatever page the UI kit targets.
// - With the machine's ANSI console driver loaded (AnsiConsole.h), every
//   byte written goes to the driver instead, which reads escape sequences;
//   without it the console acts exactly as above.
// - Every console call is a platform boundary.
// - Output cannot fail on this machine, but the run time's I/O check path is
//   kept: ConsoleIoResult reports (and clears) the last output's result, and
//   tests can make the next write fail.
#include <cstdint>
#include <string_view>

#include "platform/console/Screen.h"

// Start-up of the console unit: the window becomes the whole screen and the
// text attribute is the one under the cursor now.
void ConsoleInit();

// Sets the window to columns x1..x2, rows y1..y2 of the screen and puts the
// cursor at its top left. Coordinates outside the screen or reversed leave
// everything unchanged.
void Window(int x1, int y1, int x2, int y2);

// Window-relative cursor placement; a position outside the window is ignored.
void GotoXY(int x, int y);
int WhereX();  // window-relative column of the cursor
int WhereY();  // window-relative row of the cursor

// Character output through the window, as described above.
void ConsoleWrite(uint8_t ch);
void ConsoleWrite(std::string_view text);
// The console writes straight into the screen: nothing is buffered, so a
// flush is only a (light) boundary. It is kept so that callers follow the run time's
// write-flush-check sequence.
void ConsoleFlush();

// Result of the last console output: 0 for success, else the run time's I/O
// error number. Reading it clears it.
uint16_t ConsoleIoResult();

namespace pc {

struct TextWindow {
  int X1 = 1;
  int Y1 = 1;
  int X2 = ScreenColumns;
  int Y2 = ScreenRows;
  friend bool operator==(const TextWindow&, const TextWindow&) = default;
};

inline constexpr uint8_t Bel = 7;
inline constexpr uint8_t Bs = 8;
inline constexpr uint8_t Lf = 10;
inline constexpr uint8_t Cr = 13;

const TextWindow& ConsoleWindow();
uint8_t ConsoleTextAttr();
void SetConsoleTextAttr(uint8_t attr);

// How many bells the console has rung; the renderer sounds the host's bell
// when this moves.
uint64_t BellCount();

// Test aid: the next console write fails with this I/O error number (and
// changes nothing on the screen). 0 cancels.
void FailNextConsoleWrite(uint16_t ioError);

// Back to power-on state: whole-screen window, attribute light grey on black,
// no bells, no pending failure.
void ResetConsole();

}  // namespace pc
