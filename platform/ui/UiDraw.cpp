/*
 * Writes text and boxes straight into the cells of a page. The Scr functions combine the two
 * colours into one attribute, take the target page and pass both to the draw helpers, which work
 * on whichever page they are given. Boxes go cell by cell through PutCell, which drops positions
 * off the page, while WriteRun works on a linear buffer offset so that text can run over row ends.
 */
#include "platform/ui/UiDraw.h"

#include <utility>

namespace pc {

namespace {

// Code page 437 line characters.
namespace cp437 {
constexpr uint8_t SingleHorizontal = 0xC4, SingleVertical = 0xB3;
constexpr uint8_t DoubleHorizontal = 0xCD, DoubleVertical = 0xBA;
constexpr FrameChars Single{0xDA, 0xBF, 0xC0, 0xD9, SingleHorizontal, SingleVertical};
constexpr FrameChars Double{0xC9, 0xBB, 0xC8, 0xBC, DoubleHorizontal, DoubleVertical};
constexpr FrameChars DoubleSides{0xD6, 0xB7, 0xD3, 0xBD, SingleHorizontal, DoubleVertical};
constexpr FrameChars DoubleTopBottom{0xD5, 0xB8, 0xD4, 0xBE, DoubleHorizontal, SingleVertical};
constexpr FrameChars Blank{' ', ' ', ' ', ' ', ' ', ' '};
}  // namespace cp437

constexpr int BufferCells = ScreenColumns * ScreenRows;

}  // namespace

FrameChars FrameFor(uint8_t style) {
  switch (static_cast<BoxStyle>(style)) {
    case BoxStyle::Single: return cp437::Single;
    case BoxStyle::Double: return cp437::Double;
    case BoxStyle::DoubleSides: return cp437::DoubleSides;
    case BoxStyle::DoubleTopBottom: return cp437::DoubleTopBottom;
    case BoxStyle::None: break;
  }
  return cp437::Blank;
}

bool HasFrame(uint8_t style) { return style >= 1 && style <= 4; }

namespace draw {

void PutCell(ScreenPage& page, int x, int y, uint8_t ch, uint8_t attr) {
  if (!page.Contains(x, y)) return;
  page.At(x, y) = Cell{ch, attr};
}

// Corners must be in order: with x1 > x2 or y1 > y2 nothing is written. Box swaps them before it
// calls this.
void FillArea(ScreenPage& page, int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) PutCell(page, x, y, ch, attr);
  }
}

void WriteRun(ScreenPage& page, int x, int y, uint8_t attr, std::string_view s) {
  // Three characters from column 79 of row 1 get offsets 78, 79 and 80; the last one lands in
  // column 1 of row 2.
  int offset = (y - 1) * ScreenColumns + (x - 1);
  for (char c : s) {
    if (offset >= BufferCells) return;
    // Characters before the buffer are skipped but still counted, so the rest of the text keeps
    // its place.
    if (offset >= 0) {
      page.Cells[offset / ScreenColumns][offset % ScreenColumns] = Cell{static_cast<uint8_t>(c), attr};
    }
    ++offset;
  }
}

void Box(ScreenPage& page, int x1, int y1, int x2, int y2, uint8_t attr, uint8_t style) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The whole area is cleared first, border included, so a style without a frame is finished here.
  FillArea(page, x1, y1, x2, y2, ' ', attr);
  if (!HasFrame(style)) return;
  const FrameChars f = FrameFor(style);
  for (int x = x1 + 1; x < x2; ++x) {
    PutCell(page, x, y1, f.Horizontal, attr);
    PutCell(page, x, y2, f.Horizontal, attr);
  }
  for (int y = y1 + 1; y < y2; ++y) {
    PutCell(page, x1, y, f.Vertical, attr);
    PutCell(page, x2, y, f.Vertical, attr);
  }
  // The corners go last, the top ones after the bottom ones: in a box one row high the top corners
  // remain.
  PutCell(page, x1, y2, f.BottomLeft, attr);
  PutCell(page, x2, y2, f.BottomRight, attr);
  PutCell(page, x2, y1, f.TopRight, attr);
  PutCell(page, x1, y1, f.TopLeft, attr);
}

}  // namespace draw

}  // namespace pc

void ScrWrite(int x, int y, uint8_t fg, uint8_t bg, std::string_view s) {
  pc::draw::WriteRun(pc::TargetPage(), x, y, pc::Attribute(fg, bg), s);
}

void ScrWriteCentred(int y, uint8_t fg, uint8_t bg, std::string_view s) {
  const int length = static_cast<int>(s.size());
  // Ten characters start at column 35. Text of 84 starts at -2, so its first three characters fall
  // at the end of the row above, or are dropped on row 1.
  ScrWrite(40 - length / 2, y, fg, bg, s);
}

void ScrBox(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, uint8_t style) {
  pc::draw::Box(pc::TargetPage(), x1, y1, x2, y2, pc::Attribute(fg, bg), style);
}
