/*
 * Clears areas, writes text and controls the cursor for the kit. Writes go to the target page,
 * which may be a saved one, while the cursor functions act on the visible page and call
 * TouchVisible after a change. The functions that do this work themselves call the machine's
 * Boundary before they touch a page; ScrClearRow gets that through ScrClearArea, and CurGoto hands
 * over to GotoXY.
 */
#include "platform/ui/UiKit.h"

#include <algorithm>

#include "platform/console/Console.h"
#include "platform/Machine.h"

namespace pc {

namespace {

// The offset must already lie in 0 .. BufferCells - 1; PutText checks it before calling.
Cell& CellAt(ScreenPage& page, int offset) {
  return page.Cells[offset / ScreenColumns][offset % ScreenColumns];
}

inline constexpr int BufferCells = ScreenColumns * ScreenRows;

}  // namespace

void PutChar(ScreenPage& page, int x, int y, uint8_t ch) {
  if (page.Contains(x, y)) page.At(x, y).Char = ch;
}

void PutCell(ScreenPage& page, int x, int y, uint8_t ch, uint8_t attr) {
  if (page.Contains(x, y)) page.At(x, y) = Cell{ch, attr};
}

void PutText(ScreenPage& page, int x, int y, std::string_view s, uint8_t attr, bool keepColours) {
  // Cells follow each other as in the video buffer: past column 80 comes the
  // next row, left of column 1 the row above. Only cells outside the buffer
  // are dropped.
  const long start = static_cast<long>(y - 1) * ScreenColumns + (x - 1);
  for (size_t i = 0; i < s.size(); ++i) {
    const long offset = start + static_cast<long>(i);
    if (offset >= BufferCells) return;
    if (offset < 0) continue;
    Cell& cell = CellAt(page, static_cast<int>(offset));
    cell.Char = static_cast<uint8_t>(s[i]);
    if (!keepColours) cell.Attr = attr;
  }
}

}  // namespace pc

void ScrClearArea(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg) {
  pc::TheMachine().Boundary();
  pc::ScreenPage& page = pc::TargetPage();
  const uint8_t attr = pc::Attribute(fg, bg);
  // Cutting the ranges to the screen first keeps huge arguments from costing loop time. Corners in
  // the wrong order give an empty range and clear nothing.
  for (int y = std::max(y1, 1); y <= std::min(y2, pc::ScreenRows); ++y) {
    for (int x = std::max(x1, 1); x <= std::min(x2, pc::ScreenColumns); ++x) {
      pc::PutCell(page, x, y, ' ', attr);
    }
  }
}

void ScrClearRow(int y, uint8_t fg, uint8_t bg) {
  ScrClearArea(1, y, pc::ScreenColumns, y, fg, bg);
}

void ScrWriteText(int x, int y, std::string_view s) {
  pc::TheMachine().Boundary();
  // The attribute 0 is never used, since keepColours leaves the cells' own in place.
  pc::PutText(pc::TargetPage(), x, y, s, 0, true);
}

std::string NumText(int32_t n) { return std::to_string(n); }

void CurRead(uint8_t& x, uint8_t& y, uint8_t& top, uint8_t& bottom) {
  pc::TheMachine().Boundary();
  const pc::CursorState& c = pc::Visible().Cursor;
  x = c.X;
  y = c.Y;
  top = c.Top;
  bottom = c.Bottom;
}

void CurHide() {
  pc::TheMachine().Boundary();
  pc::CursorState& c = pc::Visible().Cursor;
  // The old scan lines are overwritten, not just masked: a caller that wants to know the shape
  // later has to call CurRead first.
  c.Top = pc::CursorHiddenBit;
  c.Bottom = 0;
  pc::TouchVisible();
}

void CurNormal() {
  pc::TheMachine().Boundary();
  pc::CursorState& c = pc::Visible().Cursor;
  c.Top = pc::NormalCursorTop;
  c.Bottom = pc::NormalCursorBottom;
  pc::TouchVisible();
}

void CurPlace(int x, int y) {
  pc::TheMachine().Boundary();
  pc::ScreenPage& page = pc::Visible();
  // Tested on the full integers, before the casts: column 257 would become column 1 as a byte.
  if (!page.Contains(x, y)) return;
  page.Cursor.X = static_cast<uint8_t>(x);
  page.Cursor.Y = static_cast<uint8_t>(y);
  pc::TouchVisible();
}

void CurGoto(int x, int y) { GotoXY(x, y); }
