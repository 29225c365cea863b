/*
 * Holds the one visible page, a version counter that tells of changes to it, and the page that UI
 * kit writes go to. Visible hands out a plain reference, so a write through it counts only once
 * TouchVisible is called.
 */
#include "platform/console/Screen.h"

#include <cstring>

namespace pc {

namespace {
ScreenPage visible;
uint64_t version = 0;
ScreenPage* target = nullptr;
}  // namespace

ScreenPage& Visible() { return visible; }
uint64_t VisibleVersion() { return version; }
void TouchVisible() { ++version; }

ScreenPage& TargetPage() {
  // Counted when the page is asked for, so further writes through a kept reference add nothing.
  if (target == &visible || target == nullptr) ++version;  // a write is coming
  return target ? *target : visible;
}

void SetTargetPage(ScreenPage* page) { target = page; }

void ResetScreen() {
  visible = ScreenPage{};
  target = nullptr;
  ++version;
}

void MoveRows(ScreenPage& page, int x1, int x2, int from, int to, int count) {
  if (count <= 0 || from == to) return;
  if (x1 == 1 && x2 == ScreenColumns) {
    std::memmove(&page.Cells[to - 1], &page.Cells[from - 1], sizeof page.Cells[0] * static_cast<size_t>(count));
    return;
  }
  const size_t bytes = sizeof(Cell) * static_cast<size_t>(x2 - x1 + 1);
  // Moving down, the bottom row goes first, so no row is overwritten
  // before it has moved.
  const bool down = to > from;
  // Rows 3-5 moved to 4-6 go in the order 5 to 6, 4 to 5, 3 to 4.
  for (int i = 0; i < count; ++i) {
    const int k = down ? count - 1 - i : i;
    std::memmove(&page.At(x1, to + k), &page.At(x1, from + k), bytes);
  }
}

const char* RowText(const ScreenPage& page, int y) {
  // One buffer serves every call, so the next call overwrites the text returned before.
  static char text[ScreenColumns + 1];
  for (int x = 1; x <= ScreenColumns; ++x) text[x - 1] = static_cast<char>(page.At(x, y).Char);
  text[ScreenColumns] = '\0';
  return text;
}

}  // namespace pc
