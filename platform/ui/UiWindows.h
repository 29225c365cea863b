#pragma once
// The UI kit's windows and saved screens.
//
// Windows: WinOpenGrowing saves the cells under its rectangle (from the
// target page) and the visible screen's cursor state on a window stack, then
// draws the box growing from the rectangle's centre to its full size in short
// steps. Each step is followed by a delay (platform/Delay.h), during which
// the machine keeps serving the hardware. WinClose pops the newest window:
// its rectangle goes back to the page it was saved from, and the cursor state
// comes back.
//
// Saved screens 1..SavedScreenCount: off-screen pages of the 80x25 buffer
// with a cursor state and a number of lines. ScrSave and ScrRestore copy the
// whole visible screen with its cursor; ScrCreate makes a blank one to draw
// in; ScrSelect sends every UI kit write to one of them until
// ScrSelectVisible; ScrReveal copies one to the visible screen in motion.
// Numbers outside 1..SavedScreenCount are ignored, as the kit reports no
// errors.
#include <cstdint>
#include <vector>

#include "platform/console/Screen.h"

void WinOpenGrowing(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg, uint8_t style);
void WinClose();  // no window open: nothing happens

void ScrSave(int n);
void ScrRestore(int n);
// A blank saved screen n of the given lines (1-25), light grey on black, with
// the visible screen's cursor state.
void ScrCreate(int n, int lines);
void ScrSelect(int n);
void ScrSelectVisible();
// Copies saved screen n to the visible screen with a moving effect, ending
// with the saved screen and its cursor state visible: 0 rising from the
// bottom row by row, 1 dropping from the top row by row, 2 sliding in from
// the right column by column, 3 from the left; any other effect at once.
void ScrReveal(int n, int effect);

namespace pc {

inline constexpr int SavedScreenCount = 8;
inline constexpr uint32_t GrowStepMs = 12;
inline constexpr int GrowStepsMost = 8;
inline constexpr uint32_t RevealRowMs = 50;
inline constexpr uint32_t RevealColumnMs = 8;

enum class RevealEffect : uint8_t { RiseFromBottom = 0, DropFromTop = 1, FromRight = 2, FromLeft = 3 };

// What lay under a rectangle of a page, and the visible cursor state then.
struct SavedRect {
  ScreenPage* Page = nullptr;
  int X1 = 1, Y1 = 1, X2 = 0, Y2 = 0;  // clipped to the buffer; empty when X2 < X1
  std::vector<Cell> Cells;
  CursorState Cursor;
};
SavedRect SaveRect(ScreenPage& page, int x1, int y1, int x2, int y2);
void RestoreRect(const SavedRect& saved);  // cells and cursor state

struct SavedScreen {
  ScreenPage Page;
  int Lines = ScreenRows;
};
SavedScreen* FindSavedScreen(int n);  // nullptr outside 1..SavedScreenCount

int OpenWindowCount();
// Power-on state: no windows, saved screens blank, writes to the visible screen.
void ResetUiWindows();

}  // namespace pc
