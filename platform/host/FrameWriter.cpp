#include "platform/host/FrameWriter.h"

#include <algorithm>
#include <utility>

#include "platform/host/Cp437.h"

namespace pc {

namespace {

inline constexpr uint8_t BlankAttr = 0x07;  // light grey on black, as the screen starts

bool IsBlank(uint8_t c) { return c == ' ' || c == 0; }

int Utf8(char32_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (u >> 12));
  out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (u & 0x3F));
  return 3;
}

}  // namespace

Pen PenFor(const HostStyle& style, ColourDepth depth) {
  Pen pen;
  pen.Bold = style.Bold;
  pen.Blink = style.Blink;
  pen.Reverse = style.Reverse;
  if (depth != ColourDepth::Mono) {
    const PairColours colours = ColoursOfPair(style.Pair, depth);
    pen.Fg = static_cast<int8_t>(colours.Fg);
    pen.Bg = static_cast<int8_t>(colours.Bg);
  }
  return pen;
}

void FrameWriter::Start(TerminalStrings strings, ColourDepth depth, bool utf8) {
  strings_ = std::move(strings);
  depth_ = depth;
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<uint8_t>(c);
    pens_[c] = PenFor(StyleFor(byte, depth), depth);
    if (!strings_.Underline.empty()) {
      underlinedPens_[c] = pens_[c];
      underlinedPens_[c].Underline = true;
    } else if (depth != ColourDepth::Mono) {
      const uint8_t shown = UnderlinedAttr(byte);
      underlinedPens_[c] = PenFor(StyleFor(shown, depth), depth);
    } else {
      underlinedPens_[c] = pens_[c];
    }
    if (utf8) {
      glyphLength_[c] = static_cast<uint8_t>(Utf8(Cp437ToUnicode(byte), glyphs_[c]));
    } else {
      glyphs_[c][0] = Cp437ToAscii(byte);
      glyphLength_[c] = 1;
    }
  }
  for (auto& row : addresses_) std::fill(std::begin(row), std::end(row), std::string());
  for (auto& row : regions_) std::fill(std::begin(row), std::end(row), std::string());
  std::fill(std::begin(feeds_), std::end(feeds_), std::string());
  out_.clear();
  SetHostSize(ScreenRows, ScreenColumns);
  Forget();
}

void FrameWriter::SetHostSize(int rows, int columns) {
  hostRows_ = rows;
  hostColumns_ = columns;
  wholeRegion_ = strings_.Format ? strings_.Format(strings_.ScrollRegion, 0, rows - 1) : "";
}

void FrameWriter::Forget() {
  y_ = x_ = 0;
  penKnown_ = false;
  shape_ = -1;
}

const std::string& FrameWriter::Address(int y, int x) {
  std::string& s = addresses_[y - 1][x - 1];
  if (s.empty() && strings_.Format) s = strings_.Format(strings_.CursorAddress, y - 1, x - 1);
  return s;
}

const std::string& FrameWriter::Region(int top, int bottom) {
  std::string& s = regions_[top - 1][bottom - 1];
  if (s.empty() && strings_.Format) s = strings_.Format(strings_.ScrollRegion, top - 1, bottom - 1);
  return s;
}

void FrameWriter::MoveTo(int y, int x) {
  if (y == y_ && x == x_) return;
  out_ += Address(y, x);
  y_ = y;
  x_ = x;
}

// One cell written at the cursor: it moves right, up to the last column,
// where the terminal may hold it until the next character.
void FrameWriter::Advanced() {
  if (x_ == 0) return;
  if (x_ < hostColumns_) {
    ++x_;
  } else {
    y_ = x_ = 0;
  }
}

void FrameWriter::SetPen(const Pen& pen) {
  if (penKnown_ && pen == pen_) return;
  const bool offNeeded = !penKnown_ || (pen_.Bold && !pen.Bold) || (pen_.Blink && !pen.Blink) ||
                         (pen_.Reverse && !pen.Reverse) || (pen_.Underline && !pen.Underline);
  if (offNeeded) {
    out_ += strings_.Sgr0;
    pen_ = Pen{};
  }
  if (pen.Bold && !pen_.Bold) out_ += strings_.Bold;
  if (pen.Blink && !pen_.Blink) out_ += strings_.Blink;
  if (pen.Reverse && !pen_.Reverse) out_ += strings_.Reverse;
  if (pen.Underline && !pen_.Underline) out_ += strings_.Underline;
  // After all attributes went off the colours are sent again: a terminal's
  // sgr0 need not set them back to the default.
  if (pen.Fg >= 0 && (offNeeded || pen.Fg != pen_.Fg)) out_ += strings_.Foreground[pen.Fg & 0x0F];
  if (pen.Bg >= 0 && (offNeeded || pen.Bg != pen_.Bg)) out_ += strings_.Background[pen.Bg & 0x07];
  pen_ = pen;
  penKnown_ = true;
}

// Whether an erase with this pen leaves blanks that look like cells in it.
bool FrameWriter::Erases(const Pen& pen) const {
  if (strings_.EraseLine.empty() || pen.Reverse || pen.Underline) return false;
  return pen.Bg <= 0 || strings_.BackColourErase;
}

void FrameWriter::ClearScreen() {
  SetPen(pens_[BlankAttr]);
  out_ += strings_.Clear;
  y_ = x_ = 1;
}

int FrameWriter::LastScrollRow() const {
  const bool can = !strings_.ScrollRegion.empty() && !strings_.CursorAddress.empty() &&
                   (!strings_.ScrollForward.empty() || !strings_.ScrollForwardLines.empty());
  if (!can) return 0;
  const bool cornerLeftOut = strings_.AutoMargins && !strings_.EatsNewline &&
                             strings_.MarginsOff.empty() && hostRows_ == ScreenRows &&
                             hostColumns_ == ScreenColumns;
  return cornerLeftOut ? ScreenRows - 1 : ScreenRows;
}

void FrameWriter::Scroll(const ScrolledRows& scroll) {
  if (scroll.Lines <= 0 || scroll.Bottom > LastScrollRow()) return;
  // The rows fed in take the pen's background on some terminals: that of a
  // blank cell, as the host's columns beyond the PC's screen must stay.
  if (!penKnown_ || pen_.Reverse || pen_.Bg > 0) SetPen(pens_[BlankAttr]);
  out_ += Region(scroll.Top, scroll.Bottom);
  y_ = x_ = 0;  // setting a region may home the cursor
  MoveTo(scroll.Bottom, 1);
  if (scroll.Lines > 1 && !strings_.ScrollForwardLines.empty()) {
    std::string& feed = feeds_[std::min(scroll.Lines, ScreenRows)];
    if (feed.empty()) feed = strings_.Format(strings_.ScrollForwardLines, scroll.Lines, 0);
    out_ += feed;
  } else {
    for (int i = 0; i < scroll.Lines; ++i) out_ += strings_.ScrollForward;
  }
  out_ += wholeRegion_;
  y_ = x_ = 0;
}

void FrameWriter::Cells(const ScreenPage& page, int y, int x1, int x2, bool tailFree,
                        const CellMarks* marks) {
  const Cell* row = page.Cells[y - 1];
  const uint8_t* rowMarks = marks ? marks->Bits[y - 1] : nullptr;
  const auto penAt = [&](int x) -> const Pen& {
    const uint8_t attr = row[x - 1].Attr;
    return rowMarks && (rowMarks[x - 1] & MarkUnderline) ? underlinedPens_[attr] : pens_[attr];
  };
  // Blanks in one pen up to the last column, some of them among these
  // cells: one erase.
  int end = x2;
  if (tailFree && IsBlank(row[ScreenColumns - 1].Char)) {
    const Pen& tail = penAt(ScreenColumns);
    int first = ScreenColumns;
    while (first > x1 && IsBlank(row[first - 2].Char) && penAt(first - 1) == tail) --first;
    // On a host wider than the PC's screen the erase goes on beyond it,
    // where the host's cells stay blank on black.
    const bool beyond = hostColumns_ > ScreenColumns && (tail.Reverse || tail.Bg > 0);
    if (first <= x2 && Erases(tail) && !beyond) end = first - 1;
  }
  MoveTo(y, x1);
  for (int x = x1; x <= end; ++x) {
    const Cell& cell = row[x - 1];
    SetPen(penAt(x));
    if (x_ == 0) MoveTo(y, x);
    const bool lastCell = y == hostRows_ && x == hostColumns_;
    if (lastCell && strings_.AutoMargins && !strings_.EatsNewline) {
      // This terminal scrolls as soon as its bottom-right cell is written.
      if (strings_.MarginsOff.empty()) continue;
      out_ += strings_.MarginsOff;
      out_.append(glyphs_[cell.Char], glyphLength_[cell.Char]);
      out_ += strings_.MarginsOn;
      y_ = x_ = 0;
      continue;
    }
    out_.append(glyphs_[cell.Char], glyphLength_[cell.Char]);
    Advanced();
  }
  if (end < x2) {
    SetPen(penAt(ScreenColumns));
    MoveTo(y, end + 1);
    out_ += strings_.EraseLine;
  }
}

void FrameWriter::Text(int y, int x, std::string_view text, const Pen& pen) {
  MoveTo(y, x);
  SetPen(pen);
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    if (lead < 0x20 || lead == 0x7F) {
      out_ += '?';  // a control byte would move the cursor
    } else {
      out_.append(text.substr(i, n));
    }
    i += n;
    Advanced();
    if (x_ == 0 && i < text.size()) return;  // the edge: nothing more fits
  }
}

void FrameWriter::Cursor(int y, int x, HostCursor shape) {
  Shape(shape);
  MoveTo(y, x);
}

void FrameWriter::Shape(HostCursor shape) {
  const int s = static_cast<int>(shape);
  if (s != shape_) {
    switch (shape) {
      case HostCursor::Hidden:
        out_ += strings_.CursorHidden;
        break;
      case HostCursor::Normal:
        out_ += strings_.CursorNormal;
        break;
      case HostCursor::Block:
        // Some terminals' very visible cursor (screen's) does not show a
        // hidden one: the normal cursor first.
        if (shape_ != static_cast<int>(HostCursor::Normal) || strings_.CursorBlock.empty()) {
          out_ += strings_.CursorNormal;
        }
        out_ += strings_.CursorBlock;
        break;
    }
    shape_ = s;
  }
}

void FrameWriter::Bell() { out_ += strings_.Bell; }

void FrameWriter::ResetPen() {
  out_ += strings_.Sgr0;
  pen_ = Pen{};
  penKnown_ = true;
}

void FrameWriter::HandBack() {
  ResetPen();
  out_ += strings_.CursorNormal;
  Forget();
}

}  // namespace pc
