#pragma once
// A powered-on PC with a blank screen, an empty key buffer and instant UI
// delays, for tests of the UI kit and of screens built with it.
//
// Keys are scripted with pc::PushKey/PushText/PushExtended before the code
// under test runs. When that code waits for a key and none is left, the test
// fails with KeysRanOut instead of hanging; a test that means to stop there
// calls ExpectKeysToRunOut() and finds the visible screen of that moment in
// ScreenWhenKeysRanOut(). Every delay is recorded in Delays(), and
// OnDelay(fn) runs fn at each one, to look at an animation between steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/Screen.h"
#include "tests/support/MachineFixture.h"

namespace testsupport {

struct KeysRanOut {};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void ExpectKeysToRunOut();
  const pc::ScreenPage& ScreenWhenKeysRanOut() const;
  const std::vector<uint32_t>& Delays() const;
  void OnDelay(std::function<void(uint32_t ms)> fn);
};

// Fills the visible screen with a pattern of characters and colours that no
// two neighbouring cells share, and puts the cursor at x, y with the shape.
void FillPattern(int cursorX = 7, int cursorY = 9, uint8_t top = 6, uint8_t bottom = 7);

// The first difference between two pages ("" when equal), for messages.
std::string PageDifference(const pc::ScreenPage& expected, const pc::ScreenPage& actual);

}  // namespace testsupport
