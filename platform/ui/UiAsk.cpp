/*
 * Runs a modal one-line editor. AskString draws the box on the target page, copies the answer into
 * a FieldEdit, then loops: draw the field, place the cursor, wait for a key, let ApplyKey change
 * the copy. The caller's string is written only on Enter, so leaving with Escape needs no undo.
 * The cursor belongs to the visible page and is saved before the loop and put back after it.
 */
#include "platform/ui/UiAsk.h"

#include <algorithm>

#include "platform/console/Keyboard.h"
#include "platform/console/Screen.h"
#include "platform/ui/UiDraw.h"
#include "platform/ui/UiKeys.h"

namespace pc {

namespace {

// Escape until the first AskString has finished, so AskLastKey then reads as a cancelled input.
uint8_t lastKey = keycode::Escape;

// The text being edited and the cursor's place in it (0 = before the first
// character, Text.size() = after the last).
struct FieldEdit {
  std::string Text;
  size_t Pos = 0;
  size_t Capacity = 0;
};

void ApplyKey(FieldEdit& e, uint8_t key) {
  switch (key) {
    case keycode::Left:
      if (e.Pos > 0) --e.Pos;
      return;
    case keycode::Right:
      if (e.Pos < e.Text.size()) ++e.Pos;
      return;
    case keycode::Home:
      e.Pos = 0;
      return;
    case keycode::End:
      e.Pos = e.Text.size();
      return;
    case keycode::Backspace:
      // Pos is lowered first: it then names the character left of the cursor, and the cursor ends
      // up where that character was.
      if (e.Pos > 0) e.Text.erase(--e.Pos, 1);
      return;
    case keycode::Delete:
      if (e.Pos < e.Text.size()) e.Text.erase(e.Pos, 1);
      return;
    default:
      break;
  }
  // Extended keys lie at 128 and above and fail this test, so those without a case above change
  // nothing.
  if (key >= keycode::FirstPrintable && key <= keycode::LastPrintable && e.Text.size() < e.Capacity) {
    e.Text.insert(e.Pos++, 1, static_cast<char>(key));
  }
}

void DrawField(ScreenPage& page, int x, int y, const FieldEdit& e) {
  const uint8_t attr = Attribute(AskFieldFg, AskFieldBg);
  for (size_t i = 0; i < e.Capacity; ++i) {
    const uint8_t ch = i < e.Text.size() ? static_cast<uint8_t>(e.Text[i]) : EmptyFieldChar;
    draw::PutCell(page, x + static_cast<int>(i), y, ch, attr);
  }
}

void ShowCursorAt(int x, int y) {
  CursorState& cursor = Visible().Cursor;
  // Clamped before the cast, as a column outside a byte's range would otherwise wrap to a wrong
  // place.
  cursor.X = static_cast<uint8_t>(std::clamp(x, 1, ScreenColumns));
  cursor.Y = static_cast<uint8_t>(std::clamp(y, 1, ScreenRows));
  cursor.Top = NormalCursorTop;
  cursor.Bottom = NormalCursorBottom;
  TouchVisible();
}

}  // namespace

}  // namespace pc

void AskString(int x, int y, int fieldLen, std::string_view prompt, uint8_t boxStyle,
               std::string& answer) {
  // At least one cell, which also keeps Capacity - 1 in the cursor placement below from wrapping
  // round.
  fieldLen = std::clamp(fieldLen, 1, pc::AskFieldMost);
  const int fieldX = x + 1;
  pc::ScreenPage& page = pc::TargetPage();
  const uint8_t frameAttr = pc::Attribute(pc::AskFrameFg, pc::AskFrameBg);
  pc::draw::Box(page, x, y - 1, x + fieldLen + 1, y + 1, frameAttr, boxStyle);
  if (!prompt.empty() && prompt.front() == '_') prompt.remove_prefix(1);
  prompt = prompt.substr(0, static_cast<size_t>(fieldLen));
  // With x 10, fieldLen 20 and a prompt of 5 characters the text starts at column 26 and ends at
  // 30, just left of the corner at 31.
  pc::draw::WriteRun(page, x + fieldLen + 1 - static_cast<int>(prompt.size()), y + 1, frameAttr, prompt);

  pc::FieldEdit edit;
  edit.Capacity = static_cast<size_t>(fieldLen);
  edit.Text = answer.substr(0, edit.Capacity);
  edit.Pos = edit.Text.size();
  const pc::CursorState before = pc::Visible().Cursor;
  uint8_t key = 0;
  for (;;) {
    pc::DrawField(page, fieldX, y, edit);
    // With a full field the cursor waits on its last cell.
    pc::ShowCursorAt(fieldX + static_cast<int>(std::min(edit.Pos, edit.Capacity - 1)), y);
    key = KbdGetKey();
    if (key == pc::keycode::Enter || key == pc::keycode::Escape) break;
    pc::ApplyKey(edit, key);
  }
  pc::lastKey = key;
  if (key == pc::keycode::Enter) answer = edit.Text;
  pc::Visible().Cursor = before;
  pc::TouchVisible();
}

uint8_t AskLastKey() { return pc::lastKey; }
