#pragma once
// The terminal application on a powered-on PC: test wires on every port, the
// serial driver and the transfer engine initialised, a fresh console, an
// empty scratch directory as the current directory, instant UI delays, and
// scripted keys that fail the test when they run out while the program waits.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/console/Screen.h"
#include "platform/backends/TestWire.h"
#include "tests/support/ScratchDir.h"

namespace testsupport {

struct KeysExhausted {};

class TerminalTest : public ScratchDirTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  pc::TestWire& Wire(int port) { return wires_[port - 1]; }
  pc::Uart8250& Uart(int port) { return M().Com(port); }

  // Runs the terminal loop until done() holds at a boundary (then the loop is
  // asked to quit), or fails the test after maxBoundaries.
  void RunLoopUntil(std::function<bool()> done, uint64_t maxBoundaries = 200000);
  // Runs the loop until every scripted key is taken and every byte sent by
  // the wire of the active port has been shown, plus some settling time.
  void RunLoopUntilIdle();

  // When the program waits for a key and none is left, the next of these
  // runs (it may look at the screen and push more keys); when none is left
  // either, the test ends with KeysExhausted.
  void WhenKeysRunOut(std::function<void()> action);
  void ForgetKeyActions();

  static std::string Row(int y) { return pc::RowText(pc::Visible(), y); }
  static uint8_t AttrAt(int x, int y) { return pc::Visible().At(x, y).Attr; }

 private:
  pc::TestWire wires_[4];
};

}  // namespace testsupport
