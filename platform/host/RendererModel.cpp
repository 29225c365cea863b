#include "platform/host/RendererModel.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

inline constexpr uint8_t IntensityBit = 0x08;
inline constexpr uint8_t BaseColourMask = 0x07;
inline constexpr int DefaultPairIndex = 7;  // light grey on black

// Pair 0 is the host's default pair; the index of light grey on black and
// that of black on black trade places so both fit.
int16_t SwapWithDefault(int index) {
  if (index == DefaultPairIndex) return 0;
  if (index == 0) return DefaultPairIndex;
  return static_cast<int16_t>(index);
}

int Columns(ColourDepth depth) { return depth == ColourDepth::Sixteen ? 16 : 8; }

}  // namespace

ColourDepth ChooseDepth(int colours, int pairs) {
  if (colours >= 16 && pairs >= PairCount(ColourDepth::Sixteen)) return ColourDepth::Sixteen;
  if (colours >= 8 && pairs >= PairCount(ColourDepth::Eight)) return ColourDepth::Eight;
  return ColourDepth::Mono;
}

int PairCount(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Sixteen:
      return 16 * 8;
    case ColourDepth::Eight:
      return 8 * 8;
    case ColourDepth::Mono:
      return 0;
  }
  return 0;
}

int16_t HostColour(uint8_t pcColour) {
  // Swap the blue (bit 0) and red (bit 2) bits; green and intensity stay.
  const int blue = pcColour & 0x01;
  const int red = (pcColour >> 2) & 0x01;
  return static_cast<int16_t>((pcColour & 0x0A) | (blue << 2) | red);
}

HostStyle StyleFor(uint8_t attr, ColourDepth depth) {
  const uint8_t fg = attr & 0x0F;
  const uint8_t bg = (attr >> 4) & BaseColourMask;
  HostStyle style;
  style.Blink = (attr & 0x80) != 0;
  if (depth == ColourDepth::Mono) {
    style.Reverse = bg != 0;
    style.Bold = (fg & IntensityBit) != 0;
    return style;
  }
  const bool sixteen = depth == ColourDepth::Sixteen;
  const int shownFg = sixteen ? fg : (fg & BaseColourMask);
  style.Bold = !sixteen && (fg & IntensityBit) != 0;
  style.Pair = SwapWithDefault(bg * Columns(depth) + shownFg);
  return style;
}

uint8_t UnderlinedAttr(uint8_t attr) {
  constexpr uint8_t Blue = 0x01;
  constexpr uint8_t Cyan = 0x03;
  const uint8_t bg = (attr >> 4) & BaseColourMask;
  const uint8_t fg = bg == Cyan ? Blue : Cyan;
  return static_cast<uint8_t>((attr & ~BaseColourMask) | fg);
}

PairColours ColoursOfPair(int16_t pair, ColourDepth depth) {
  const int index = SwapWithDefault(pair);
  const int columns = Columns(depth);
  return {HostColour(static_cast<uint8_t>(index % columns)),
          HostColour(static_cast<uint8_t>(index / columns))};
}

HostCursor CursorShape(const CursorState& cursor) {
  constexpr int BlockHeight = 3;  // more scan lines than an underline
  if (cursor.Hidden()) return HostCursor::Hidden;
  if (cursor.Bottom - cursor.Top >= BlockHeight) return HostCursor::Block;
  return HostCursor::Normal;
}

namespace {

const CellMarks NoMarks{};

bool SameRow(const Cell* a, const Cell* b) {
  return std::memcmp(a, b, sizeof(Cell) * ScreenColumns) == 0;
}

bool SameMarks(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, ScreenColumns) == 0; }

}  // namespace

bool FrameDiff::SameAsShown(const ScreenPage& page, const CellMarks* marks, int y, int shownY) const {
  return SameRow(page.Cells[y], shown_[shownY]) &&
         (!marks || SameMarks(marks->Bits[y], shownMarks_.Bits[shownY]));
}

// The marks a diff compares: those given, none where neither they nor the
// shown cells have any (the common case costs nothing more), else a plane
// without marks.
const CellMarks* FrameDiff::Compared(const CellMarks* marks) const {
  if (marks) return marks;
  return shownMarked_ ? &NoMarks : nullptr;
}

void FrameDiff::Diff(const ScreenPage& page, std::vector<ChangedRun>& runs, const CellMarks* marks) {
  const CellMarks* m = Compared(marks);
  runs.clear();
  for (int y = 0; y < ScreenRows; ++y) {
    const Cell* now = page.Cells[y];
    Cell* shown = shown_[y];
    const bool known = valid_ && rowKnown_[y];
    rowKnown_[y] = true;
    if (known && SameAsShown(page, m, y, y)) continue;  // most rows of most frames
    int first = 0;
    int last = ScreenColumns - 1;
    if (known && m) {
      const uint8_t* nowMarks = m->Bits[y];
      const uint8_t* shownMarks = shownMarks_.Bits[y];
      while (now[first] == shown[first] && nowMarks[first] == shownMarks[first]) ++first;
      while (now[last] == shown[last] && nowMarks[last] == shownMarks[last]) --last;
    } else if (known) {
      while (now[first] == shown[first]) ++first;
      while (now[last] == shown[last]) --last;
    }
    const auto count = static_cast<size_t>(last - first + 1);
    std::memcpy(shown + first, now + first, sizeof(Cell) * count);
    if (m) std::memcpy(shownMarks_.Bits[y] + first, m->Bits[y] + first, count);
    runs.push_back({y + 1, first + 1, last + 1});
  }
  // Every shown mark is now that of m, so none when no marks were given.
  shownMarked_ = marks != nullptr;
  valid_ = true;
}

void FrameDiff::Diff(const ScreenPage& page, std::vector<ChangedRun>& runs, ScrolledRows& scroll,
                     int lastScrollRow, const CellMarks* marks) {
  scroll = valid_ ? FindScroll(page, Compared(marks), std::min(lastScrollRow, ScreenRows))
                  : ScrolledRows{};
  if (scroll.Lines > 0) Scroll(scroll);
  Diff(page, runs, marks);
}

// The rows from the first to the last that differ (up to lastScrollRow), as
// the shown rows moved up by the lines that keep the most rows' text. Not
// every moved row need match: the line a console was still writing when the
// last frame went out has grown since, and a scroll with that one row drawn
// again is still far cheaper than every row of the window.
ScrolledRows FrameDiff::FindScroll(const ScreenPage& page, const CellMarks* marks,
                                   int lastScrollRow) const {
  bool same[ScreenRows];
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < lastScrollRow; ++y) {
    same[y] = rowKnown_[y] && SameAsShown(page, marks, y, y);
    if (same[y]) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  if (top < 0 || bottom - top + 1 < MinScrollRows) return {};
  // Rows in between that did not change: a scroll would have to draw them
  // again, so it must keep more rows than these.
  const int inPlace = static_cast<int>(std::count(same + top, same + bottom + 1, true));
  const int span = bottom - top + 1;
  int best = 0;
  int bestKept = 0;
  for (int lines = 1; span - lines >= MinScrollRows - 1; ++lines) {
    int kept = 0;
    for (int y = top; y <= bottom - lines; ++y) {
      if (rowKnown_[y + lines] && SameAsShown(page, marks, y, y + lines)) ++kept;
    }
    if (kept > bestKept) {
      best = lines;
      bestKept = kept;
    }
    if (kept == span - lines) break;  // every row moved: more lines keep fewer
  }
  if (bestKept < MinScrollRows - 1 || bestKept <= inPlace) return {};
  return {top + 1, bottom + 1, best};
}

void FrameDiff::Scroll(const ScrolledRows& scroll) {
  const int top = scroll.Top - 1;
  const int kept = scroll.Bottom - scroll.Top + 1 - scroll.Lines;
  std::memmove(shown_[top], shown_[top + scroll.Lines], sizeof shown_[0] * static_cast<size_t>(kept));
  if (shownMarked_) {
    std::memmove(shownMarks_.Bits[top], shownMarks_.Bits[top + scroll.Lines],
                 sizeof shownMarks_.Bits[0] * static_cast<size_t>(kept));
  }
  for (int y = top + kept; y < scroll.Bottom; ++y) rowKnown_[y] = false;
}

}  // namespace pc
