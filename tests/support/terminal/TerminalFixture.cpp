/*
 * Runs the real terminal loop under test control. SetUp builds the machine, wires, console, driver
 * and transfer engine in that order, then restores the default settings and flags. While the loop
 * runs, a pump checks the test's condition at the machine's boundaries and ends the loop through
 * QuitRequested, and a queue of actions steps in when the scripted keys are used up.
 */
#include "tests/support/terminal/TerminalFixture.h"

#include <deque>

#include "platform/console/Console.h"
#include "platform/dos/Delay.h"
#include "platform/console/Keyboard.h"
#include "platform/Machine.h"
#include "platform/ui/UiWindows.h"
#include "serial/Com.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "transfer/Channel.h"

namespace testsupport {

namespace {

std::deque<std::function<void()>>& KeyActions() {
  static std::deque<std::function<void()>> actions;
  return actions;
}

void KeysStarved() {
  if (KeyActions().empty()) throw KeysExhausted{};
  // Taken off the queue before it runs, so the action itself may queue further actions or clear
  // them.
  std::function<void()> next = std::move(KeyActions().front());
  KeyActions().pop_front();
  next();
}
void NoDelay(uint32_t) {}

class UntilPump final : public pc::BoundaryPump {
 public:
  std::function<bool()> Done;
  uint64_t Left = 0;
  bool TimedOut = false;
  bool Pump() override {
    // After a quit, from whatever source, the condition is not evaluated again.
    if (QuitRequested) return false;
    if (Done()) {
      QuitRequested = true;
    } else if (Left-- == 0) {
      TimedOut = true;
      QuitRequested = true;
    }
    return false;
  }
};

}  // namespace

void TerminalTest::SetUp() {
  ScratchDirTest::SetUp();
  for (int port = 1; port <= 4; ++port) {
    wires_[port - 1] = pc::TestWire{};
    M().AttachLine(port, &wires_[port - 1]);
  }
  pc::ResetConsole();
  ConsoleInit();
  pc::ResetUiWindows();
  KeyActions().clear();
  pc::SetKeyStarvedHook(KeysStarved);
  pc::SetDelayHook(NoDelay);
  ComDriverInit();
  XferInit();
  PortSettings = DefaultPortSettings;
  HostMode = LocalEcho = QuitRequested = false;
}

void TerminalTest::TearDown() {
  pc::SetKeyStarvedHook(nullptr);
  pc::SetDelayHook(nullptr);
  // The ports are closed while the wires, members of this fixture, still exist.
  ComCloseAll();
  ScratchDirTest::TearDown();
}

void TerminalTest::WhenKeysRunOut(std::function<void()> action) {
  KeyActions().push_back(std::move(action));
}

void TerminalTest::ForgetKeyActions() { KeyActions().clear(); }

void TerminalTest::RunLoopUntil(std::function<bool()> done, uint64_t maxBoundaries) {
  UntilPump pump;
  pump.Done = std::move(done);
  pump.Left = maxBoundaries;
  // Cleared because an earlier run leaves it set, which would keep the pump from checking
  // anything.
  QuitRequested = false;
  struct Attached {
    UntilPump& P;
    explicit Attached(UntilPump& p) : P(p) { pc::TheMachine().AddPump(&P); }
    ~Attached() { pc::TheMachine().RemovePump(&P); }
  } attached(pump);  // also when the loop ends by an exception
  TerminalLoop();
  EXPECT_FALSE(pump.TimedOut) << "the loop did not get there in " << maxBoundaries << " boundaries";
}

void TerminalTest::RunLoopUntilIdle() {
  uint64_t settle = 0;
  RunLoopUntil([&] {
    const int port = PortSettings.port >= 1 && PortSettings.port <= 4 ? PortSettings.port : 1;
    const bool busy = pc::KeysWaiting() > 0 || Wire(port).Unreceived() > 0;
    // Any activity restarts the count, so the loop ends only after 2001 idle boundaries in a row.
    settle = busy ? 0 : settle + 1;
    return settle > 2000;
  });
}

}  // namespace testsupport
