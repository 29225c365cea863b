#pragma once
// Inside the ANSI console driver: its state and the screen operations that
// the sequence table (AnsiSequences.cpp) and the pen (AnsiPen.cpp) use.
// Rows and columns here are window-relative: column 1..Cols(), row
// 1..Rows() of the console's window.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console/AnsiParser.h"
#include "platform/console/Screen.h"

namespace pc::ansi {

struct Pen {
  uint8_t Fg = 7;  // PC colour 0-15
  uint8_t Bg = 0;  // PC colour 0-7
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  bool Conceal = false;
  bool Underline = false;  // not in the attribute: a mark beside the cell
};

// A cell's mark and the cell it was written with.
struct Mark {
  uint8_t Bits = 0;
  Cell Marked;
};

// Character sets that ESC ( and ESC ) designate.
inline constexpr uint8_t CharsetAscii = 'B';
inline constexpr uint8_t CharsetUk = 'A';
inline constexpr uint8_t CharsetLineDrawing = '0';

struct SavedCursor {
  int Col = 1;
  int Row = 1;
  Pen SavedPen;
  bool Origin = false;
  std::array<uint8_t, 2> Charsets{CharsetAscii, CharsetAscii};
  int Shift = 0;
};

struct DriverState {
  bool Loaded = false;
  Parser Reader;
  Pen CurrentPen;
  uint8_t Attr = 0x07;  // CurrentPen as an attribute byte
  int Top = 1;          // scroll region, rows
  int Bottom = ScreenRows;
  bool Origin = false;  // positions count from the region's top
  bool AutoWrap = true;
  bool Insert = false;
  bool CursorKeysApplication = false;
  // A character went into the last column: the next one wraps first, if
  // the cursor is still where that character left it.
  bool WrapPending = false;
  uint8_t WrapX = 0;
  uint8_t WrapY = 0;
  std::array<bool, ScreenColumns + 1> TabStops{};
  std::array<uint8_t, 2> Charsets{CharsetAscii, CharsetAscii};  // G0, G1
  int Shift = 0;  // 0: G0 in use, 1: G1 (SO/SI)
  SavedCursor Saved;
};

DriverState& Driver();
// The marks beside the visible screen's cells, by screen column and row.
Mark& MarkOf(int x, int y);
void ClearMarks();
// The pen's marks (MarkUnderline) for a cell written now.
uint8_t PenMarks();
void ResetDriverState();  // everything but Loaded

// Geometry of the console window and the cursor in it.
int Cols();
int Rows();
int Col();
int Row();
int RegionBottom();
// Moves the cursor, clamped to the window; a pending wrap is dropped.
void MoveTo(int col, int row);

// Screen operations on the window, blanks in the current pen.
void LineFeed();
void ReverseIndex();
void ScrollUp(int top, int bottom, int n);
void ScrollDown(int top, int bottom, int n);
void EraseInRow(int row, int fromCol, int toCol);
void FillInRow(int row, int fromCol, int toCol, Cell cell);
void InsertCells(int n);
void DeleteCells(int n);
void TabForward(int n);
void TabBackward(int n);
void ResetTabStops();
void Bell();

// The pen.
void ResetPen();
void SetPenAttribute();  // recomputes Attr from CurrentPen
void SelectGraphicRendition(const Sequence& s);
uint8_t PenAttribute(const Pen& pen);
// The PC colour for an RGB colour (that of the nearest ANSI colour), and
// for an xterm 256-colour index.
uint8_t NearestPcColour(int r, int g, int b);
uint8_t IndexedColour(int index);

// The glyph that byte ch shows in the character set in use.
uint8_t ShownGlyph(uint8_t ch);

// Runs one complete sequence (the table in AnsiSequences.cpp).
void RunSequence(const Sequence& s);

// Puts an answer for the far side into the keyboard buffer, whole, or
// drops it when the buffer has no room for it (PushAnswer).
void Reply(std::string_view text);

}  // namespace pc::ansi
