#pragma once
// The UI kit's drawing: coloured text and framed boxes written straight into
// the character cells of the target page (the visible screen, or the saved
// screen ScrSelect chose). Nothing here moves or reads the cursor.
//
// Text runs on through the screen buffer as it does in video memory: past
// column 80 it continues at column 1 of the next row. No window or frame
// clips it; only the ends of the 80x25 buffer do, and cells outside it are
// never written. Boxes are clipped cell by cell to the buffer.
//
// Box styles, in code page 437 line characters:
//   1 single line all round, 2 double all round,
//   3 double sides with single top and bottom, 4 single sides with double
//   top and bottom; 0 or any other style: no frame, the whole area cleared.
#include <cstdint>
#include <string_view>

#include "platform/console/Screen.h"

void ScrWrite(int x, int y, uint8_t fg, uint8_t bg, std::string_view s);
// Writes s on row y from column 40 - (length div 2).
void ScrWriteCentred(int y, uint8_t fg, uint8_t bg, std::string_view s);
// Frames the rectangle in the style and fills its inside with spaces, all in
// fg on bg. Corners may be given in either order.
void ScrBox(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, uint8_t style);

namespace pc {

enum class BoxStyle : uint8_t { None = 0, Single = 1, Double = 2, DoubleSides = 3, DoubleTopBottom = 4 };

// The line characters of one frame style.
struct FrameChars {
  uint8_t TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical;
};
// The frame of a style; for no frame (style 0 or unknown) all spaces.
FrameChars FrameFor(uint8_t style);
bool HasFrame(uint8_t style);

// Cell writes for the rest of the kit; each clipped to the buffer.
namespace draw {
void PutCell(ScreenPage& page, int x, int y, uint8_t ch, uint8_t attr);
void FillArea(ScreenPage& page, int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr);
// Text from x, y running on through the buffer as ScrWrite does.
void WriteRun(ScreenPage& page, int x, int y, uint8_t attr, std::string_view s);
void Box(ScreenPage& page, int x1, int y1, int x2, int y2, uint8_t attr, uint8_t style);
}  // namespace draw

}  // namespace pc
