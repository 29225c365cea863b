#pragma once
// The 80x25 colour text screen: character and attribute per cell, the
// hardware cursor (position and shape), and saved screens.
//
// Every UI kit write goes to the target page: the visible screen, or a saved
// screen that ScrSelect has chosen. The console and the cursor always act on
// the visible screen. The renderer shows the visible screen on the host.
// Positions are 1-based: column 1-80, row 1-25.
#include <cstdint>

namespace pc {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;

// Attribute byte: background * 16 + foreground, PC colours 0-15.
constexpr uint8_t Attribute(uint8_t fg, uint8_t bg) {
  return static_cast<uint8_t>(((bg & 0x0F) << 4) | (fg & 0x0F));
}

struct Cell {
  uint8_t Char = ' ';
  uint8_t Attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Cursor shape in the CRTC's terms: start and end scan lines. Bit 5 of the
// start line hides the cursor, as the BIOS does it.
inline constexpr uint8_t CursorHiddenBit = 0x20;
inline constexpr uint8_t NormalCursorTop = 6;  // colour adapter underline
inline constexpr uint8_t NormalCursorBottom = 7;

struct CursorState {
  uint8_t X = 1;
  uint8_t Y = 1;
  uint8_t Top = NormalCursorTop;
  uint8_t Bottom = NormalCursorBottom;
  bool Hidden() const { return (Top & CursorHiddenBit) != 0; }
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

struct ScreenPage {
  Cell Cells[ScreenRows][ScreenColumns];
  CursorState Cursor;
  Cell& At(int x, int y) { return Cells[y - 1][x - 1]; }
  const Cell& At(int x, int y) const { return Cells[y - 1][x - 1]; }
  bool Contains(int x, int y) const { return x >= 1 && x <= ScreenColumns && y >= 1 && y <= ScreenRows; }
};

// Renditions the PC's text screen has no attribute for (underline), as a
// console driver keeps them beside the screen: bits per cell of the visible
// screen, for the renderer. The screen's cells stay what the PC holds.
inline constexpr uint8_t MarkUnderline = 0x01;
struct CellMarks {
  uint8_t Bits[ScreenRows][ScreenColumns] = {};
  uint8_t At(int x, int y) const { return Bits[y - 1][x - 1]; }
};

// The visible screen. Version grows with every change, so the renderer knows
// when to look.
ScreenPage& Visible();
uint64_t VisibleVersion();
void TouchVisible();

// Where UI kit writes go: the visible screen unless a saved screen is selected.
ScreenPage& TargetPage();
void SetTargetPage(ScreenPage* page);  // nullptr: the visible screen

// Back to power-on: blank light grey on black, cursor at 1,1, normal shape.
void ResetScreen();

// Copies count rows of columns x1..x2, starting at row from, to start at row
// to; the two ranges may overlap. Rows outside the page are the caller's
// fault. Full-width rows lie one after another, so they move in one go.
void MoveRows(ScreenPage& page, int x1, int x2, int from, int to, int count);

// Text of row y (80 characters) of a page, for tests and diagnostics.
const char* RowText(const ScreenPage& page, int y);

}  // namespace pc
