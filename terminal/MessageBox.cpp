/*
 * Draws a message box that waits for a key, or queues its text while a MessageHold lives. The hold
 * count and the queue are shared state; ShowMessageAfterMenu queues even without a hold, and
 * ShowHeldMessages empties the queue.
 */
#include "terminal/MessageBox.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console/Keyboard.h"
#include "platform/ui/UiDraw.h"
#include "platform/ui/UiKit.h"
#include "platform/ui/UiWindows.h"

namespace {
constexpr uint8_t White = 15, Red = 4;
constexpr size_t TextMost = 70;
constexpr char KeyHint[] = "Press any key";

int holds = 0;
std::vector<std::string> held;

void ShowBox(const std::string& text) {
  const std::string shown = text.substr(0, TextMost);
  // Four columns go to frame and margins: 70 characters give width 74, columns 3 to 76. The hint
  // sets the least width, 13 + 4 = 17.
  const int width = static_cast<int>(std::max(shown.size(), sizeof KeyHint - 1)) + 4;
  const int x1 = 40 - width / 2;
  const int x2 = x1 + width - 1;
  uint8_t x = 0, y = 0, top = 0, bottom = 0;
  CurRead(x, y, top, bottom);
  WinOpenGrowing(x1, 10, x2, 14, White, Red, 2);
  ScrWrite(x1 + 2, 11, White, Red, shown);
  ScrWrite(40 - static_cast<int>(sizeof KeyHint - 1) / 2, 13, White, Red, KeyHint);
  CurHide();
  (void)KbdGetKey();
  WinClose();
}

}  // namespace

void ShowMessage(const std::string& text) {
  if (holds > 0) {
    held.push_back(text);
    return;
  }
  ShowBox(text);
}

void ShowMessageAfterMenu(const std::string& text) { held.push_back(text); }

MessageHold::MessageHold() { ++holds; }
MessageHold::~MessageHold() { --holds; }

void ShowHeldMessages() {
  if (holds > 0) return;
  std::vector<std::string> texts;
  // Swapped out first, so a text kept while these show waits for the next call.
  texts.swap(held);
  for (const std::string& text : texts) ShowBox(text);
}
