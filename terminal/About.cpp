// The panel is drawn in saved screen 2; saved screen 1 holds the screen
// beneath it while it shows.
#include "terminal/About.h"

#include "platform/ui/UiDraw.h"
#include "platform/ui/UiWindows.h"
#include "terminal/Terminal.h"

namespace {

constexpr uint8_t Black = 0, Green = 2, Cyan = 3;
constexpr int PanelScreen = 2;
constexpr int SavedScreen = 1;
constexpr int EffectRise = 0;
constexpr int EffectSlideFromRight = 2;

constexpr const char* Paragraph[] = {
    "Corvan is a terminal and file-transfer program for the PC's serial ports.",
    "It drives the 8250 UART itself, with interrupt-driven receive and send",
    "rings, and moves files by Xmodem, Xmodem-1K and Ymodem batch transfers.",
    "Choose a port and its line settings under Options, and save them there.",
};

constexpr const char* CentredLines[] = {
    "F10 or an Alt key opens the menus; ESC closes them.",
    "Press ESC to return to the terminal.",
};

// A nine-pin serial connector in code page 437 line characters.
struct EmblemRow {
  // Column is the one-based screen column where the row's text starts. The rows differ in width,
  // so each has its own start to stay centred on column 40: the first has 11 characters and spans
  // 35 to 45, the second has 19 and spans 31 to 49.
  int Column;
  const char* Text;
};
constexpr EmblemRow Emblem[] = {
    {35, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB"},
    {31, "\xC9\xCD\xCD\xCD\xBC \xF8 \xF8 \xF8 \xF8 \xC8\xCD\xCD\xCD\xBB"},
    {29, "\xC9\xCD\xBC \xF8 \xF8 \xF8 \xF8 \xF8 \xF8 \xF8 \xF8 \xC8\xCD\xBB"},
    {31, "\xC8\xBB \xF8 \xF8 \xF8 \xF8 \xF8 \xF8 \xF8 \xC9\xBC"},
    {31, "\xC8\xCD\xBB  \xF8 \xF8 \xF8 \xF8 \xF8  \xC9\xCD\xBC"},
    {31, "\xC4\xC4\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\xC4\xC4"},
    {29, "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5 9 PIN \xC6\xCD\xCD\xCD\xCD\xCD\xCD\xCD"},
    {33, "\xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBE"},
};

}  // namespace

void ShowAbout() {
  ScrCreate(PanelScreen, 25);
  ScrSelect(PanelScreen);
  ScrBox(1, 1, 80, 25, Black, Cyan, 4);
  ScrWriteCentred(2, Black, Green, "INTRODUCING CORVAN");
  int row = 4;
  for (const char* line : Paragraph) ScrWrite(6, row++, Black, Cyan, line);
  row = 13;
  for (const char* line : CentredLines) ScrWriteCentred(row++, Black, Green, line);
  row = 16;
  for (const EmblemRow& e : Emblem) ScrWrite(e.Column, row++, Black, Cyan, e.Text);
  // Drawing must go back to the visible screen before the save, so that the slot gets what the
  // user was looking at and not the panel.
  ScrSelectVisible();
  ScrSave(SavedScreen);
  ScrReveal(PanelScreen, EffectSlideFromRight);
  // Other keys do not end the wait, and the menu command that called this returns only after it.
  while (!EscPressed()) {
  }
  ScrReveal(SavedScreen, EffectRise);
}
