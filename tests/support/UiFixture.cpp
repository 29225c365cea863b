/*
 * Puts hooks for missing keys and for delays into the console layer, and keeps what they see in
 * one shared state that the fixture's methods read. SetUp powers on the machine before it installs
 * the hooks; TearDown removes them and then empties the state, so nothing passes from one test to
 * the next. Two free helpers paint a known screen and compare two pages.
 */
#include "tests/support/UiFixture.h"

#include <cstdio>
#include <optional>

#include "platform/dos/Delay.h"
#include "platform/console/Keyboard.h"
#include "platform/ui/UiWindows.h"

namespace testsupport {

namespace {

struct UiTestState {
  bool starvationExpected = false;
  std::optional<pc::ScreenPage> starvedScreen;
  std::vector<uint32_t> delays;
  std::function<void(uint32_t)> onDelay;
};

UiTestState& State() {
  static UiTestState state;
  return state;
}

void KeysStarved() {
  UiTestState& s = State();
  // Copied before the throw, as unwinding through the code under test may change the screen.
  s.starvedScreen = pc::Visible();
  if (!s.starvationExpected) ADD_FAILURE() << "the code under test waited for a key that was never scripted";
  // ADD_FAILURE only records the failure, so the throw is what ends the wait, expected or not.
  throw KeysRanOut{};
}

void RecordDelay(uint32_t ms) {
  UiTestState& s = State();
  // Recorded first, so a callback that reads Delays() finds the current delay as the last entry.
  s.delays.push_back(ms);
  if (s.onDelay) s.onDelay(ms);
}

}  // namespace

void UiTest::SetUp() {
  PowerOn();
  State() = UiTestState{};
  pc::ResetScreen();
  pc::ResetKeyboard();
  pc::ResetUiWindows();
  pc::SetKeyStarvedHook(KeysStarved);
  pc::SetDelayHook(RecordDelay);
}

void UiTest::TearDown() {
  pc::SetKeyStarvedHook(nullptr);
  pc::SetDelayHook(nullptr);
  State() = UiTestState{};
}

void UiTest::ExpectKeysToRunOut() { State().starvationExpected = true; }

const pc::ScreenPage& UiTest::ScreenWhenKeysRanOut() const {
  // Static, so that the returned reference stays valid when no screen was kept.
  static const pc::ScreenPage none{};
  const auto& shot = State().starvedScreen;
  EXPECT_TRUE(shot.has_value()) << "keys never ran out";
  return shot ? *shot : none;
}

const std::vector<uint32_t>& UiTest::Delays() const { return State().delays; }

void UiTest::OnDelay(std::function<void(uint32_t)> fn) { State().onDelay = std::move(fn); }

void FillPattern(int cursorX, int cursorY, uint8_t top, uint8_t bottom) {
  pc::ScreenPage& page = pc::Visible();
  for (int y = 1; y <= pc::ScreenRows; ++y) {
    for (int x = 1; x <= pc::ScreenColumns; ++x) {
      // Characters run from 33 to 122 and attributes from 1 to 255, never 0. Cell 1,1 gets '!' +
      // 10 = '+' with attribute 4; its right neighbour gets '2' with attribute 5.
      page.At(x, y) = pc::Cell{static_cast<uint8_t>('!' + (x * 7 + y * 3) % 90),
                               static_cast<uint8_t>((x + 2 * y) % 255 + 1)};
    }
  }
  page.Cursor = pc::CursorState{static_cast<uint8_t>(cursorX), static_cast<uint8_t>(cursorY), top, bottom};
  pc::TouchVisible();
}

std::string PageDifference(const pc::ScreenPage& expected, const pc::ScreenPage& actual) {
  char text[160];
  for (int y = 1; y <= pc::ScreenRows; ++y) {
    for (int x = 1; x <= pc::ScreenColumns; ++x) {
      const pc::Cell& e = expected.At(x, y);
      const pc::Cell& a = actual.At(x, y);
      if (e == a) continue;
      std::snprintf(text, sizeof text, "cell %d,%d: expected char %d attr 0x%02X, got char %d attr 0x%02X", x, y,
                    e.Char, e.Attr, a.Char, a.Attr);
      return text;
    }
  }
  // The cursor is compared only when all cells match.
  const pc::CursorState& e = expected.Cursor;
  const pc::CursorState& a = actual.Cursor;
  if (e == a) return "";
  std::snprintf(text, sizeof text, "cursor: expected %d,%d shape %d-%d, got %d,%d shape %d-%d", e.X, e.Y, e.Top,
                e.Bottom, a.X, a.Y, a.Top, a.Bottom);
  return text;
}

}  // namespace testsupport
