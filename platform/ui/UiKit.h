#pragma once
// The UI kit's screen and cursor basics: clearing areas and rows, writing
// characters into cells, the cursor, and decimal text.
//
// How it works
// - Screen writes go into the target page (pc::TargetPage(): the visible
//   screen, or the saved screen that ScrSelect chose). They clip nothing
//   within the 80x25 screen (a text runs on into the next row as in the video
//   buffer) but never write outside the buffer, and they leave the cursor
//   alone.
// - The cursor operations act on the visible screen's hardware cursor, which
//   is also the console's cursor. CurGoto is relative to the console window.
// - Nothing reports an error. Positions are 1-based, colours 0-15.
// The windows, saved screens, boxes, prompts and menus of the kit live in
// their own files and build on the cell helpers below.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/Screen.h"

// Fills columns x1..x2 of rows y1..y2 with spaces in fg on bg.
void ScrClearArea(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg);
// Fills the 80 columns of row y with spaces in fg on bg.
void ScrClearRow(int y, uint8_t fg, uint8_t bg);
// Writes the characters of s from column x of row y; the cells keep their
// colours.
void ScrWriteText(int x, int y, std::string_view s);

// Plain decimal text of a 32-bit integer.
std::string NumText(int32_t n);

// Cursor column, row and shape (start and end scan line).
void CurRead(uint8_t& x, uint8_t& y, uint8_t& top, uint8_t& bottom);
void CurHide();
// Normal underline cursor: scan lines 6-7 of the colour adapter.
void CurNormal();
// Cursor to column x, row y of the screen; a position off the screen is
// ignored.
void CurPlace(int x, int y);
// Cursor to column x, row y of the console window; a position outside the
// window is ignored.
void CurGoto(int x, int y);

namespace pc {

// Cell writers for the kit's own operations, all of them safe at any
// position: cells outside the screen are simply not written.
// The cell at (x, y) of page gets character ch; its colours stay.
void PutChar(ScreenPage& page, int x, int y, uint8_t ch);
// The cell at (x, y) of page gets character ch in attribute attr.
void PutCell(ScreenPage& page, int x, int y, uint8_t ch, uint8_t attr);
// Writes s from (x, y) with attr or, when keepColours, in the cells' own
// colours. The cells follow each other as in the video buffer (after column
// 80 the next row); cells outside the buffer are not written.
void PutText(ScreenPage& page, int x, int y, std::string_view s, uint8_t attr, bool keepColours);

}  // namespace pc
