/*
 * Works out from a page's attribute bytes how each cell should look and compares that with what
 * the terminal model holds. Mismatch walks the page row by row, gets the wanted pen from
 * ExpectedPen, passes the model's pen through Shown so that default colours compare as real ones,
 * and stops at the first difference. The expected colours come from a table of its own, not from
 * the renderer's functions, so an error there is not repeated here.
 */
#include "tests/platform/host/ScreenCompare.h"

#include <cstdio>
#include <string>

#include "platform/host/Cp437.h"

namespace testsupport {

using pc::ColourDepth;
using pc::ScreenColumns;
using pc::ScreenPage;
using pc::ScreenRows;

// What a PC attribute looks like on the host, from the colours alone: ANSI
// order, light grey on black for the terminal's default pair.
constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// For example 0x1E, yellow on blue, gives Fg 11 (3 + 8) and Bg 4 with sixteen colours, and Fg 3,
// Bg 4 and Bold with eight. Mono leaves Fg and Bg as VtPen sets them.
VtPen ExpectedPen(uint8_t attr, ColourDepth depth) {
  VtPen pen;
  pen.Blink = (attr & 0x80) != 0;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  switch (depth) {
    case ColourDepth::Sixteen:
      pen.Fg = PcToAnsi[fg & 7] + (fg & 8);
      pen.Bg = PcToAnsi[bg];
      break;
    case ColourDepth::Eight:
      pen.Fg = PcToAnsi[fg & 7];
      pen.Bg = PcToAnsi[bg];
      pen.Bold = (fg & 8) != 0;
      break;
    case ColourDepth::Mono:
      pen.Bold = (fg & 8) != 0;
      pen.Reverse = bg != 0;
      break;
  }
  return pen;
}

namespace {

// The model's pen as it looks: the default colours are light grey on black.
VtPen Shown(VtPen pen, ColourDepth depth) {
  // A negative colour is the terminal's default. Mono keeps it, since ExpectedPen sets no colours
  // there to compare with.
  if (depth != ColourDepth::Mono) {
    if (pen.Fg < 0) pen.Fg = 7;
    if (pen.Bg < 0) pen.Bg = 0;
  }
  return pen;
}

// A blank shows only its background: the background, or the foreground in
// reverse video.
int BlankColour(const VtPen& pen) { return pen.Reverse ? pen.Fg : pen.Bg; }

std::string CodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

std::string Describe(const VtPen& p) {
  return "fg " + std::to_string(p.Fg) + " bg " + std::to_string(p.Bg) + (p.Bold ? " bold" : "") +
         (p.Blink ? " blink" : "") + (p.Reverse ? " reverse" : "") + (p.Underline ? " underline" : "");
}

}  // namespace

std::string Mismatch(const VtScreen& vt, const ScreenPage& page, ColourDepth depth, bool utf8,
                     const std::function<bool(int y, int x)>& skip, const pc::CellMarks* marks,
                     bool hostUnderline) {
  for (int y = 1; y <= ScreenRows; ++y) {
    for (int x = 1; x <= ScreenColumns; ++x) {
      // An empty skip tests false, so every cell is checked.
      if (skip && skip(y, x)) continue;
      const pc::Cell& cell = page.At(x, y);
      const char32_t glyph = utf8 ? pc::Cp437ToUnicode(cell.Char)
                                  : static_cast<char32_t>(pc::Cp437ToAscii(cell.Char));
      const bool underlined = marks && (marks->At(x, y) & pc::MarkUnderline) != 0;
      const bool coloured = underlined && !hostUnderline && depth != ColourDepth::Mono;
      VtPen want = ExpectedPen(coloured ? pc::UnderlinedAttr(cell.Attr) : cell.Attr, depth);
      want.Underline = underlined && hostUnderline;
      // The model takes the row first, the page the column first.
      const VtPen got = Shown(vt.At(y, x).Pen, depth);
      const char32_t shown = vt.At(y, x).Char;
      const bool blank = glyph == U' ';
      // A blank's foreground, bold and blink are not compared. A reversed pen with Fg 7 thus
      // matches a wanted Bg of 7.
      const bool same = blank ? shown == U' ' && got.Underline == want.Underline &&
                                    (depth == ColourDepth::Mono
                                                      ? got.Reverse == want.Reverse
                                                      : BlankColour(got) == BlankColour(want))
                              : shown == glyph && got == want;
      if (!same) {
        return "row " + std::to_string(y) + " column " + std::to_string(x) + ": shows " +
               CodePoint(shown) + " " + Describe(got) + ", page " + CodePoint(glyph) + " " +
               Describe(want);
      }
    }
  }
  return {};
}

}  // namespace testsupport
