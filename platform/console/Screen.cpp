#include "platform/console/Screen.h"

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
  if (target == &visible || target == nullptr) ++version;  // a write is coming
  return target ? *target : visible;
}

void SetTargetPage(ScreenPage* page) { target = page; }

void ResetScreen() {
  visible = ScreenPage{};
  target = nullptr;
  ++version;
}

const char* RowText(const ScreenPage& page, int y) {
  static char text[ScreenColumns + 1];
  for (int x = 1; x <= ScreenColumns; ++x) text[x - 1] = static_cast<char>(page.At(x, y).Char);
  text[ScreenColumns] = '\0';
  return text;
}

}  // namespace pc
