/*
 * Covers and uncovers parts of a text screen by copying character cells between pages. Opening a
 * window pushes the cells beneath it on a stack before drawing, and closing pops the newest entry,
 * so overlapping windows come back right only when closed innermost first. Windows go to the
 * target page, which may be a saved screen, while whole-screen saves, restores and reveals work on
 * the visible one.
 */
#include "platform/ui/UiWindows.h"

#include <algorithm>
#include <utility>

#include "platform/dos/Delay.h"
#include "platform/ui/UiDraw.h"

namespace pc {

namespace {

std::vector<SavedRect>& WindowStack() {
  static std::vector<SavedRect> stack;
  return stack;
}

SavedScreen savedScreens[SavedScreenCount];

// One frame of a moving copy: the image of `from` shifted by dx, dy over the
// screen as it was before the copy began.
void ComposeFrame(const ScreenPage& before, const SavedScreen& from, int dx, int dy) {
  ScreenPage& visible = Visible();
  for (int y = 1; y <= ScreenRows; ++y) {
    for (int x = 1; x <= ScreenColumns; ++x) {
      // Works back from the screen cell to the image cell that lands on it: with dx = 79, column
      // 80 shows image column 1 and the other columns keep the old screen.
      const int ix = x - dx, iy = y - dy;
      const bool covered = ix >= 1 && ix <= ScreenColumns && iy >= 1 && iy <= from.Lines;
      visible.At(x, y) = covered ? from.Page.At(ix, iy) : before.At(x, y);
    }
  }
  TouchVisible();
}

struct Motion {
  int Steps;
  uint32_t StepMs;
  int Dx, Dy;  // the image's shift at step 0; it moves by one cell a step to 0
};

bool MotionFor(int effect, int lines, Motion& motion) {
  switch (effect) {
    case static_cast<int>(RevealEffect::RiseFromBottom):
      motion = {ScreenRows, RevealRowMs, 0, ScreenRows};
      return true;
    case static_cast<int>(RevealEffect::DropFromTop):
      motion = {lines, RevealRowMs, 0, -lines};
      return true;
    case static_cast<int>(RevealEffect::FromRight):
      motion = {ScreenColumns, RevealColumnMs, ScreenColumns, 0};
      return true;
    case static_cast<int>(RevealEffect::FromLeft):
      motion = {ScreenColumns, RevealColumnMs, -ScreenColumns, 0};
      return true;
    default:
      return false;
  }
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

SavedRect SaveRect(ScreenPage& page, int x1, int y1, int x2, int y2) {
  SavedRect saved;
  saved.Page = &page;
  // A rectangle wholly off the buffer, such as columns 85 to 90, clips to X1 = 85 and X2 = 80, so
  // saving and restoring loop over no cells.
  saved.X1 = std::max(std::min(x1, x2), 1);
  saved.Y1 = std::max(std::min(y1, y2), 1);
  saved.X2 = std::min(std::max(x1, x2), ScreenColumns);
  saved.Y2 = std::min(std::max(y1, y2), ScreenRows);
  for (int y = saved.Y1; y <= saved.Y2; ++y) {
    for (int x = saved.X1; x <= saved.X2; ++x) saved.Cells.push_back(page.At(x, y));
  }
  saved.Cursor = Visible().Cursor;
  return saved;
}

void RestoreRect(const SavedRect& saved) {
  size_t i = 0;
  for (int y = saved.Y1; y <= saved.Y2; ++y) {
    for (int x = saved.X1; x <= saved.X2; ++x) saved.Page->At(x, y) = saved.Cells[i++];
  }
  Visible().Cursor = saved.Cursor;
  TouchVisible();
}

SavedScreen* FindSavedScreen(int n) {
  if (n < 1 || n > SavedScreenCount) return nullptr;
  return &savedScreens[n - 1];
}

int OpenWindowCount() { return static_cast<int>(WindowStack().size()); }

void ResetUiWindows() {
  WindowStack().clear();
  for (SavedScreen& s : savedScreens) s = SavedScreen{};
  SetTargetPage(nullptr);
}

}  // namespace pc

void WinOpenGrowing(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, uint8_t style) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  pc::ScreenPage& page = pc::TargetPage();
  pc::WindowStack().push_back(pc::SaveRect(page, x1, y1, x2, y2));
  // Each step's box lies inside the next, so the last one leaves only the
  // full box drawn.
  const int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  // The lower bound keeps a one-cell box from dividing by zero; columns 10 to 70 and rows 5 to 20
  // have a longer half of 30, cut to 8 steps.
  const int steps = std::clamp(std::max(cx - x1, cy - y1), 1, pc::GrowStepsMost);
  const uint8_t attr = pc::Attribute(fg, bg);
  for (int s = 1; s <= steps; ++s) {
    // Multiplying before dividing makes the last step land exactly on the corners: a half of 30
    // gives 3 at step 1 of 8 and 30 at step 8.
    pc::draw::Box(page, cx - (cx - x1) * s / steps, cy - (cy - y1) * s / steps,
                cx + (x2 - cx) * s / steps, cy + (y2 - cy) * s / steps, attr, style);
    pc::TouchVisible();
    if (s < steps) pc::DelayMs(pc::GrowStepMs);
  }
}

void WinClose() {
  auto& stack = pc::WindowStack();
  if (stack.empty()) return;
  pc::RestoreRect(stack.back());
  stack.pop_back();
}

void ScrSave(int n) {
  pc::SavedScreen* s = pc::FindSavedScreen(n);
  if (!s) return;
  s->Page = pc::Visible();
  s->Lines = pc::ScreenRows;
}

void ScrRestore(int n) {
  const pc::SavedScreen* s = pc::FindSavedScreen(n);
  if (!s) return;
  pc::ScreenPage& visible = pc::Visible();
  // Rows below the saved screen's last line keep what they show.
  for (int y = 1; y <= s->Lines; ++y) {
    for (int x = 1; x <= pc::ScreenColumns; ++x) visible.At(x, y) = s->Page.At(x, y);
  }
  visible.Cursor = s->Page.Cursor;
  pc::TouchVisible();
}

void ScrCreate(int n, int lines) {
  pc::SavedScreen* s = pc::FindSavedScreen(n);
  if (!s) return;
  s->Page = pc::ScreenPage{};
  s->Page.Cursor = pc::Visible().Cursor;
  s->Lines = std::clamp(lines, 1, pc::ScreenRows);
}

void ScrSelect(int n) {
  pc::SavedScreen* s = pc::FindSavedScreen(n);
  if (!s) return;
  pc::SetTargetPage(&s->Page);
}

void ScrSelectVisible() { pc::SetTargetPage(nullptr); }

void ScrReveal(int n, int effect) {
  const pc::SavedScreen* s = pc::FindSavedScreen(n);
  if (!s) return;
  pc::Motion motion{};
  if (pc::MotionFor(effect, s->Lines, motion)) {
    // A copy, because ComposeFrame overwrites the visible screen yet needs the old cells for every
    // frame.
    const pc::ScreenPage before = pc::Visible();
    int dx = motion.Dx, dy = motion.Dy;
    for (int step = 1; step <= motion.Steps; ++step) {
      dx -= pc::Sign(dx);
      dy -= pc::Sign(dy);
      pc::ComposeFrame(before, *s, dx, dy);
      pc::DelayMs(motion.StepMs);
    }
  }
  // Adds the cursor state, which the frames leave alone, and does the whole job for an unknown
  // effect.
  ScrRestore(n);
}
