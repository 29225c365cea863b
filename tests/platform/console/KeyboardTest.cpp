/*
 * Pushes keys and mouse events into the machine's queue and checks what the readers on top of it
 * return. KbdGetKey folds a key into one byte and passes over what has no code, while ReadKey
 * hands out raw bytes, an extended key as 0 and then its scan code. Both take from the same queue,
 * so a key half read by ReadKey can be finished by KbdGetKey. A reader that finds nothing calls
 * the starved hook, which the fixture makes throw, so a test ends instead of waiting.
 */
#include <gtest/gtest.h>

#include "platform/console/Keyboard.h"
#include "tests/support/MachineFixture.h"

namespace {

using pc::BiosKey;
using pc::MouseEvent;

struct OutOfKeys {};
void ThrowOutOfKeys() { throw OutOfKeys{}; }

class KeyboardTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    pc::ResetKeyboard();
    pc::SetKeyStarvedHook(ThrowOutOfKeys);
  }
  void TearDown() override { pc::SetKeyStarvedHook(nullptr); }
};

// Extended keys come out as scan + 128 up to scan 127, so F1 gives 59 + 128 = 187. From scan 128
// on that sum no longer fits a byte and the code is scan + 6, so F11 gives 133 + 6 = 139.
TEST_F(KeyboardTest, KbdGetKeyTranslatesEveryKindOfKey) {
  struct Case {
    const char* name;
    BiosKey key;
    uint8_t code;
  };
  const Case cases[] = {
      {"letter", {'a', 0x1E}, 'a'},
      {"Enter", {13, 0x1C}, 13},
      {"ESC", {27, 0x01}, 27},
      {"F1", {0, 0x3B}, 187},
      {"F10", {0, 0x44}, 196},
      {"Home", {0, 0x47}, 199},
      {"Up", {0, 0x48}, 200},
      {"PgUp", {0, 0x49}, 201},
      {"Left", {0, 0x4B}, 203},
      {"Right", {0, 0x4D}, 205},
      {"End", {0, 0x4F}, 207},
      {"Down", {0, 0x50}, 208},
      {"Del", {0, 0x53}, 211},
      {"Shift-Tab (scan 15)", {0, 0x0F}, 143},
      {"Alt-Q", {0, 0x10}, 144},
      {"Alt-P (scan 25)", {0, 0x19}, 153},
      {"Alt-U", {0, 0x16}, 150},
      {"Alt-I", {0, 0x17}, 151},
      {"Alt-O", {0, 0x18}, 152},
      {"Alt-A (scan 30)", {0, 0x1E}, 158},
      {"Alt-D", {0, 0x20}, 160},
      {"Alt-L (scan 38)", {0, 0x26}, 166},
      {"Alt-Z (scan 44)", {0, 0x2C}, 172},
      {"Alt-M (scan 50)", {0, 0x32}, 178},
      {"Alt-0 (scan 127)", {0, 0x7F}, 255},
      {"F11 (scan 133) + 6", {0, 0x85}, 139},
      {"F12 (scan 134) + 6", {0, 0x86}, 140},
      {"scan 128 + 6", {0, 128}, 134},
      {"scan 140 + 6", {0, 140}, 146},
  };
  // Everything is queued before the first read, so the order of the keys is checked along with
  // their codes.
  for (const Case& c : cases) pc::PushKey(c.key);
  for (const Case& c : cases) EXPECT_EQ(KbdGetKey(), c.code) << c.name;
}

TEST_F(KeyboardTest, KbdGetKeySkipsExtendedKeysOutsideTheTable) {
  const uint8_t skipped[] = {3, 14, 26, 27, 29, 39, 43, 51, 58, 69, 70, 74, 76, 78, 141, 255};
  for (uint8_t scan : skipped) {
    pc::PushExtended(scan);
    // The plain key behind the skipped one must come out of the same call, so KbdGetKey has to
    // read on by itself.
    pc::PushKey({'k', 0x25});
    EXPECT_EQ(KbdGetKey(), 'k') << "scan " << int(scan);
  }
  pc::PushExtended(74);
  EXPECT_THROW(KbdGetKey(), OutOfKeys) << "a skipped key alone is no key";
}

TEST_F(KeyboardTest, MouseEventsCountOnlyWithAMousePresent) {
  pc::PushMouse(MouseEvent::LeftButton);
  EXPECT_THROW(KbdGetKey(), OutOfKeys);
  pc::SetMousePresent(true);
  // The click pushed while no mouse was present is still queued and is delivered now.
  EXPECT_EQ(KbdGetKey(), 133);
  const MouseEvent events[] = {MouseEvent::Up, MouseEvent::Down, MouseEvent::Left,
                               MouseEvent::Right, MouseEvent::RightButton};
  const uint8_t codes[] = {128, 129, 130, 131, 132};
  for (MouseEvent e : events) pc::PushMouse(e);
  for (uint8_t code : codes) EXPECT_EQ(KbdGetKey(), code);
}

TEST_F(KeyboardTest, MouseEventsAreNotKeysForTheConsole) {
  pc::SetMousePresent(true);
  pc::PushMouse(MouseEvent::LeftButton);
  EXPECT_FALSE(KeyPressed());
  EXPECT_THROW(ReadKey(), OutOfKeys);
}

TEST_F(KeyboardTest, ReadKeyGivesAnExtendedKeyInTwoBytes) {
  EXPECT_FALSE(KeyPressed());
  pc::PushExtended(pc::scan::F1);
  pc::PushKey({'x', 0x2D});
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed()) << "the scan code is still waiting";
  EXPECT_EQ(ReadKey(), pc::scan::F1);
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_FALSE(KeyPressed());
}

TEST_F(KeyboardTest, KbdGetKeyAfterHalfARawReadTranslatesTheScanCode) {
  pc::PushExtended(pc::scan::Up);
  EXPECT_EQ(ReadKey(), 0);
  // ReadKey has taken the 0, so only scan code 72 is left; it must become 72 + 128 = 200 and not
  // the letter 'H'.
  EXPECT_EQ(KbdGetKey(), 200);
}

}  // namespace

namespace {

bool sawWaiting = false;
void NoteWaitingThenGiveKey() {
  sawWaiting = pc::KeyReaderWaiting();
  pc::PushKey({'y', 0x15});
}

TEST_F(KeyboardTest, KeyReaderIsWaitingOnlyInsideKbdGetKey) {
  EXPECT_FALSE(pc::KeyReaderWaiting());
  sawWaiting = false;
  pc::SetKeyStarvedHook(NoteWaitingThenGiveKey);
  EXPECT_EQ(KbdGetKey(), 'y');
  EXPECT_TRUE(sawWaiting);
  EXPECT_FALSE(pc::KeyReaderWaiting());
  pc::SetKeyStarvedHook(NoteWaitingThenGiveKey);
  // Starts as true, so the false expected below proves that the hook ran and saw no waiting
  // reader.
  sawWaiting = true;
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_FALSE(sawWaiting) << "the console's raw read is not the UI kit's reader";
}

}  // namespace
