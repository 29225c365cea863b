/*
 * Turns a byte stream into cell writes, cursor moves and scrolls inside the console window.
 * AnsiWrite feeds each byte to the sequence reader; completed sequences go to RunSequence, text
 * goes to PrintGlyph and control bytes to ActOnControl first. State sits in the one DriverState
 * behind Driver(), except the cursor, which belongs to the visible page, and the marks array here.
 * Code that moves or erases cells must treat their marks the same way. ResetDriverState has to run
 * before use and after a window change, since it fits the region to the window and sets the tab
 * stops.
 */
#include "platform/console/AnsiConsole.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/console/AnsiDriver.h"
#include "platform/console/Console.h"
#include "platform/console/Keyboard.h"

namespace pc::ansi {

namespace {

inline constexpr uint8_t Ht = 0x09;
inline constexpr uint8_t Vt = 0x0B;
inline constexpr uint8_t Ff = 0x0C;
inline constexpr uint8_t So = 0x0E;
inline constexpr uint8_t Si = 0x0F;
inline constexpr int TabWidth = 8;

CursorState& Cursor() { return Visible().Cursor; }
const TextWindow& Win() { return ConsoleWindow(); }
Cell Blank() { return Cell{' ', Driver().Attr}; }
// Window column 1 is screen column X1: with X1 = 5, column 3 is screen column 7. Nothing is
// checked here, so callers clamp first.
Cell& At(int col, int row) { return Visible().At(Win().X1 + col - 1, Win().Y1 + row - 1); }
Mark& MarkAt(int col, int row) { return MarkOf(Win().X1 + col - 1, Win().Y1 + row - 1); }

Mark marks[ScreenRows][ScreenColumns];
// A mark was set since the marks were last cleared. Until then every mark
// is none, so text, scrolls and erases leave the marks alone and cost what
// they did without them.
bool anyMarks = false;

// The marks follow their cells when rows or cells move.
void MoveMarkRows(int from, int to, int count) {
  if (!anyMarks || count <= 0 || from == to) return;
  const size_t bytes = sizeof(Mark) * static_cast<size_t>(Cols());
  const bool down = to > from;
  for (int i = 0; i < count; ++i) {
    // Moving down, the last row goes first so no source row is overwritten before it is copied:
    // rows 1-3 to 2-4 run 3, 2, 1.
    const int k = down ? count - 1 - i : i;
    std::memmove(&MarkAt(1, to + k), &MarkAt(1, from + k), bytes);
  }
}

void CopyCell(int toCol, int fromCol, int row) {
  At(toCol, row) = At(fromCol, row);
  if (anyMarks) MarkAt(toCol, row) = MarkAt(fromCol, row);
}

void CarriageReturn() {
  Driver().WrapPending = false;
  Cursor().X = static_cast<uint8_t>(Win().X1);
}

void Backspace() {
  Driver().WrapPending = false;
  if (Cursor().X > Win().X1) --Cursor().X;
}

// Control bytes the driver acts on; every other one shows its glyph, as on
// the PC's screen. NUL and DEL are padding; CAN and SUB only end sequences.
bool ActOnControl(uint8_t ch) {
  switch (ch) {
    case Nul:
    case Del:
    case Can:
    case Sub:
      return true;
    case Bel:
      Bell();
      return true;
    case pc::Bs:
      Backspace();
      return true;
    case Ht:
      TabForward(1);
      return true;
    case pc::Lf:
    case Vt:
    case Ff:
      // At the region's bottom LineFeed scrolls and leaves the cursor in place, so a wrap left
      // pending would still match WrapX and WrapY and the next glyph would feed a second line.
      Driver().WrapPending = false;
      LineFeed();
      return true;
    case pc::Cr:
      CarriageReturn();
      return true;
    case So:
      Driver().Shift = 1;
      return true;
    case Si:
      Driver().Shift = 0;
      return true;
    default:
      return false;
  }
}

// The mark of a cell of the visible screen just written: the pen's, with
// the cell.
void MarkWritten(const Cell& cell) {
  // The position comes from the cell's address, so the argument must refer into the visible page
  // itself, not to a copy.
  const auto at = &cell - &Visible().Cells[0][0];
  const uint8_t bits = Driver().CurrentPen.Underline ? MarkUnderline : 0;
  marks[at / ScreenColumns][at % ScreenColumns] = Mark{bits, cell};
  anyMarks = true;
}

void PrintGlyph(uint8_t ch) {
  DriverState& d = Driver();
  CursorState& c = Cursor();
  if (d.WrapPending) {
    d.WrapPending = false;
    if (c.X == d.WrapX && c.Y == d.WrapY) {
      c.X = static_cast<uint8_t>(Win().X1);
      LineFeed();
    }
  }
  // Comes after the wrap, so the cells that shift are those of the row the character lands in.
  if (d.Insert) InsertCells(1);
  // The cursor holds screen coordinates; At would add the window's origin a second time.
  Cell& cell = Visible().At(c.X, c.Y);
  cell = Cell{ShownGlyph(ch), d.Attr};
  // Once a mark exists, plain text is marked too. Otherwise an old underline mark would match
  // again when the same character and attribute are rewritten there.
  if (d.CurrentPen.Underline || anyMarks) MarkWritten(cell);
  if (c.X < Win().X2) {
    ++c.X;
  } else if (d.AutoWrap) {
    d.WrapPending = true;
    d.WrapX = c.X;
    d.WrapY = c.Y;
  }
}

}  // namespace

DriverState& Driver() {
  static DriverState state;
  return state;
}

Mark& MarkOf(int x, int y) { return marks[y - 1][x - 1]; }

void ClearMarks() {
  for (auto& row : marks) std::fill(std::begin(row), std::end(row), Mark{});
  anyMarks = false;
}

uint8_t PenMarks() { return Driver().CurrentPen.Underline ? MarkUnderline : 0; }

// Also replaces the reader, so a half-read sequence is forgotten. The marks stay; SetAnsiConsole
// clears them separately.
void ResetDriverState() {
  DriverState& d = Driver();
  const bool loaded = d.Loaded;
  d = DriverState{};
  d.Loaded = loaded;
  d.Bottom = Rows();
  ResetPen();
  ResetTabStops();
  d.Saved.SavedPen = d.CurrentPen;
}

int Cols() { return Win().X2 - Win().X1 + 1; }
int Rows() { return Win().Y2 - Win().Y1 + 1; }
int Col() { return Cursor().X - Win().X1 + 1; }
int Row() { return Cursor().Y - Win().Y1 + 1; }
int RegionBottom() { return std::min(Driver().Bottom, Rows()); }

void MoveTo(int col, int row) {
  Driver().WrapPending = false;
  Cursor().X = static_cast<uint8_t>(Win().X1 + std::clamp(col, 1, Cols()) - 1);
  Cursor().Y = static_cast<uint8_t>(Win().Y1 + std::clamp(row, 1, Rows()) - 1);
}

// Only the region's bottom row scrolls. With region 5-10 in 24 rows, a feed on row 10 scrolls, on
// row 15 moves down, and on row 24 does nothing.
void LineFeed() {
  const int row = Row();
  if (row == RegionBottom()) {
    ScrollUp(Driver().Top, RegionBottom(), 1);
  } else if (row < Rows()) {
    ++Cursor().Y;
  }
}

void ReverseIndex() {
  const int row = Row();
  if (row == Driver().Top) {
    ScrollDown(Driver().Top, RegionBottom(), 1);
  } else if (row > 1) {
    --Cursor().Y;
  }
}

// With region 1-24 and n = 3, rows 4-24 move to 1-21 and rows 22-24 are blanked. An n of the
// region's height or more blanks it all; an invalid region is ignored.
void ScrollUp(int top, int bottom, int n) {
  if (top < 1 || bottom > Rows() || top > bottom) return;
  n = std::clamp(n, 0, bottom - top + 1);
  const int cols = Cols();
  MoveRows(Visible(), Win().X1, Win().X2, Win().Y1 + top - 1 + n, Win().Y1 + top - 1, bottom - top + 1 - n);
  MoveMarkRows(top + n, top, bottom - top + 1 - n);
  for (int row = bottom - n + 1; row <= bottom; ++row) EraseInRow(row, 1, cols);
}

void ScrollDown(int top, int bottom, int n) {
  if (top < 1 || bottom > Rows() || top > bottom) return;
  n = std::clamp(n, 0, bottom - top + 1);
  const int cols = Cols();
  MoveRows(Visible(), Win().X1, Win().X2, Win().Y1 + top - 1, Win().Y1 + top - 1 + n, bottom - top + 1 - n);
  MoveMarkRows(top, top + n, bottom - top + 1 - n);
  for (int row = top; row < top + n; ++row) EraseInRow(row, 1, cols);
}

void EraseInRow(int row, int fromCol, int toCol) { FillInRow(row, fromCol, toCol, Blank()); }

void FillInRow(int row, int fromCol, int toCol, Cell cell) {
  fromCol = std::max(fromCol, 1);
  toCol = std::min(toCol, Cols());
  if (row < 1 || row > Rows() || fromCol > toCol) return;
  std::fill_n(&At(fromCol, row), toCol - fromCol + 1, cell);
  // Without this, a fill that happens to equal the marked cell would bring its underline back.
  if (anyMarks) std::fill_n(&MarkAt(fromCol, row), toCol - fromCol + 1, Mark{});
}

void InsertCells(int n) {
  const int col = Col();
  const int row = Row();
  n = std::clamp(n, 0, Cols() - col + 1);
  // Runs from the right so sources are read before being overwritten. With 10 columns, cursor at 4
  // and n = 2, columns 4-8 move to 6-10 and 4-5 become blank.
  for (int c = Cols(); c >= col + n; --c) CopyCell(c, c - n, row);
  EraseInRow(row, col, col + n - 1);
}

void DeleteCells(int n) {
  const int col = Col();
  const int row = Row();
  n = std::clamp(n, 0, Cols() - col + 1);
  // Runs from the left for the same reason: in that example columns 6-10 move to 4-8 and 9-10
  // become blank.
  for (int c = col; c + n <= Cols(); ++c) CopyCell(c, c + n, row);
  EraseInRow(row, Cols() - n + 1, Cols());
}

// From column 3 the default stops lead to 9; with no stop left the cursor ends in the last column.
void TabForward(int n) {
  const DriverState& d = Driver();
  int col = Col();
  while (n-- > 0 && col < Cols()) {
    ++col;
    while (col < Cols() && !d.TabStops[col]) ++col;
  }
  MoveTo(col, Row());
}

void TabBackward(int n) {
  const DriverState& d = Driver();
  int col = Col();
  while (n-- > 0 && col > 1) {
    --col;
    while (col > 1 && !d.TabStops[col]) --col;
  }
  MoveTo(col, Row());
}

void ResetTabStops() {
  auto& stops = Driver().TabStops;
  // Gives stops at 9, 17, 25 and so on. The col > 1 test keeps out column 1 and the unused index
  // 0.
  for (size_t col = 0; col < stops.size(); ++col) stops[col] = col > 1 && (col - 1) % TabWidth == 0;
}

void Reply(std::string_view text) { PushAnswer(text); }

}  // namespace pc::ansi

namespace pc {

void SetAnsiConsole(bool loaded) {
  // Set before the reset, which carries Loaded over.
  ansi::Driver().Loaded = loaded;
  ansi::ResetDriverState();
  ansi::ClearMarks();
}

bool AnsiShownMarks(CellMarks& out) {
  out = CellMarks{};
  if (!ansi::Driver().Loaded || !ansi::anyMarks) return false;
  const ScreenPage& page = Visible();
  bool any = false;
  for (int y = 1; y <= ScreenRows; ++y) {
    for (int x = 1; x <= ScreenColumns; ++x) {
      const ansi::Mark& m = ansi::MarkOf(x, y);
      if (m.Bits != 0 && m.Marked == page.At(x, y)) {
        out.Bits[y - 1][x - 1] = m.Bits;
        any = true;
      }
    }
  }
  return any;
}

bool AnsiConsoleLoaded() { return ansi::Driver().Loaded; }

void AnsiConsoleStart() { ansi::ResetDriverState(); }

void AnsiWrite(uint8_t ch) {
  ansi::DriverState& d = ansi::Driver();
  switch (d.Reader.Feed(ch)) {
    case ansi::Step::Held:
      return;
    case ansi::Step::Sequence:
      ansi::RunSequence(d.Reader.Last());
      return;
    case ansi::Step::Text:
      break;
  }
  // A control byte without an action shows its glyph, but not in the
  // middle of a sequence, where it would be a byte the far side never meant.
  if (ch < 0x20 || ch == ansi::Del) {
    // ActOnControl runs first, so a carriage return passed through mid-sequence still acts.
    if (ansi::ActOnControl(ch) || d.Reader.InSequence()) return;
  }
  ansi::PrintGlyph(ch);
}

}  // namespace pc
