#pragma once
// A frame's bytes for the host terminal, made from the terminal's own
// control strings (TerminalStrings) in one buffer that goes out in one write.
//
// How it works
// - The writer keeps what the terminal's state is after the bytes it made:
//   the cursor's place, the attributes and colours (its pen), the cursor's
//   shape. A cursor address goes out only where the cursor is not already,
//   attributes only where the next cell's differ, and only the parts that
//   differ when no attribute has to be switched off. Anything written by
//   someone else (ncurses' set-up, its notice) makes that state unknown:
//   Forget, and the next bytes set it afresh.
// - Cells go out as their glyph (code page 437 as UTF-8, or an ASCII stand-in
//   when the locale is not UTF-8) in the colours the host has
//   (RendererModel.h): light grey on black is the pair ncurses is told is
//   the default (assume_default_colors), sent as colours of its own as
//   ncurses does. Blanks that end a row go out as one erase to the end of
//   the line where the terminal paints them in the colour they have, also
//   when the blanks beyond the changed cells are unchanged: the row's end
//   then looks the same to the terminal (and to tmux's view of its cells)
//   whichever frame drew it.
// - Underline (a mark beside the PC's cell, not in its attribute) is the
//   terminal's underline on top of the attribute's look; a terminal with
//   colours and no underline shows the cell in its own foreground colour
//   (UnderlinedAttr), one with neither shows it plain.
// - A scroll is a scroll region, the cursor at its bottom, and lines fed in;
//   the region is the whole host screen again afterwards. A terminal without
//   a scroll region gets its rows drawn instead (LastScrollRow is 0).
// - After the last column the cursor's place is unknown (the terminal may
//   wait to wrap); the bottom-right cell of a terminal that would scroll on
//   it is written with the margins off, or not at all.
// Rows and columns are 1-based, as on the PC's screen.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/Screen.h"
#include "platform/host/RendererModel.h"
#include "platform/host/TerminalStrings.h"

namespace pc {

// How a cell is shown: host colours (-1: none, a terminal without colours)
// and attributes.
struct Pen {
  int8_t Fg = -1;
  int8_t Bg = -1;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  bool Underline = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// The pen of a host style at a colour depth.
Pen PenFor(const HostStyle& style, ColourDepth depth);

class FrameWriter {
 public:
  void Start(TerminalStrings strings, ColourDepth depth, bool utf8);
  void SetHostSize(int rows, int columns);
  // The terminal's cursor, pen and cursor shape are unknown.
  void Forget();

  // The bytes made so far; Sent empties them.
  const std::string& Bytes() const { return out_; }
  void Sent() { out_.clear(); }

  // The whole host screen blank, in the colours of a blank PC cell.
  void ClearScreen();
  // Rows from the top down to this one may scroll as a scroll (0: none).
  // A terminal that cannot write its bottom-right cell keeps its last row
  // out of scrolls, so the cell left out never moves up into view.
  int LastScrollRow() const;
  void Scroll(const ScrolledRows& scroll);
  // Cells x1..x2 of row y of page, underlined where marks say so (with the
  // terminal's underline, or its colour where it has none).
  // tailFree: nothing of the platform's own lies right of x2, so the row's
  // blank end may be erased as a whole.
  void Cells(const ScreenPage& page, int y, int x1, int x2, bool tailFree = true,
             const CellMarks* marks = nullptr);
  // Text of the platform's own from column x of row y, one cell a character.
  void Text(int y, int x, std::string_view text, const Pen& pen);
  void Cursor(int y, int x, HostCursor shape);
  void Shape(HostCursor shape);
  void Bell();
  // All attributes off, so that ncurses' own bytes start from a known pen.
  void ResetPen();
  // The terminal goes back to ncurses for good or a while: attributes off,
  // the normal cursor.
  void HandBack();

 private:
  void MoveTo(int y, int x);
  void SetPen(const Pen& pen);
  void Advanced();
  bool Erases(const Pen& pen) const;
  const std::string& Address(int y, int x);
  const std::string& Region(int top, int bottom);

  TerminalStrings strings_;
  ColourDepth depth_ = ColourDepth::Mono;
  Pen pens_[256];
  Pen underlinedPens_[256];
  char glyphs_[256][4] = {};
  uint8_t glyphLength_[256] = {};
  std::string addresses_[ScreenRows][ScreenColumns];
  std::string regions_[ScreenRows][ScreenRows];
  std::string wholeRegion_;
  std::string feeds_[ScreenRows + 1];  // scroll forward n lines
  std::string out_;
  int hostRows_ = ScreenRows;
  int hostColumns_ = ScreenColumns;
  int y_ = 0;  // the cursor, 1-based; 0: unknown
  int x_ = 0;
  Pen pen_;
  bool penKnown_ = false;
  int shape_ = -1;  // a HostCursor, -1: unknown
};

}  // namespace pc
