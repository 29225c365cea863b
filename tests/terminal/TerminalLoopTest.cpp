// The status bar, the terminal loop with scripted keys and a scripted line,
// and the ESC test.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/console/Keyboard.h"
#include "platform/ui/UiKit.h"
#include "serial/Com.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "tests/support/terminal/TerminalFixture.h"

namespace {

using testsupport::TerminalTest;

// The port field is columns 40 to 55 of the status row; string index 39 is column 40.
std::string StatusField() { return std::string(pc::RowText(pc::Visible(), 25)).substr(39, 16); }

// A settings record and the text it must produce, without padding; the test fills it up to the
// field's width.
struct StatusCase {
  PortSettingsRecord Settings;
  const char* Text;
  friend std::ostream& operator<<(std::ostream& os, const StatusCase& c) { return os << c.Text; }
};

class PortStatusText : public TerminalTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PortStatusText, FieldReadsTheSettingsFromColumn40) {
  InitScreenAndPort();
  // Written straight into the global record, with no port reopened, so only the formatting is
  // under test.
  PortSettings = GetParam().Settings;
  ShowPortStatus();
  std::string expected = GetParam().Text;
  // The longest valid text, such as COM4,19200,E,7,1, has exactly 16 characters; shorter ones must
  // be followed by blanks.
  expected.resize(16, ' ');
  EXPECT_EQ(StatusField(), expected);
  EXPECT_EQ(AttrAt(40, 25), 0x79) << "characters only: the bar's colours stay";
}

INSTANTIATE_TEST_SUITE_P(Settings, PortStatusText,
                         ::testing::Values(StatusCase{{2, 2400, 'N', 8, 1, 0}, "COM2,2400,N,8,1"},
                                           StatusCase{{1, 9600, 'N', 8, 1, 0}, "COM1,9600,N,8,1"},
                                           StatusCase{{4, 19200, 'E', 7, 1, 0}, "COM4,19200,E,7,1"},
                                           StatusCase{{3, 1200, 'E', 7, 1, 0}, "COM3,1200,E,7,1"}));

// The first text has 16 characters and the second 15, so without blanking the old final 1 would
// stay in column 55.
TEST_F(TerminalTest, ShorterStatusAfterALongerOneLeavesNoStaleCharacters) {
  InitScreenAndPort();
  PortSettings = {2, 19200, 'E', 7, 1, 0};
  ShowPortStatus();
  PortSettings = {2, 9600, 'E', 7, 1, 0};
  ShowPortStatus();
  EXPECT_EQ(StatusField(), "COM2,9600,E,7,1 ");
}

TEST_F(TerminalTest, StatusBarLayout) {
  InitScreenAndPort();
  ShowPortStatus();
  const std::string row = Row(25);
  EXPECT_EQ(row.substr(64, 12), "F10 FOR MENU");
  EXPECT_EQ(row.substr(39, 15), "COM2,2400,N,8,1");
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(AttrAt(x, 25), 0x79) << x;
  EXPECT_EQ(AttrAt(1, 1), 0x0F) << "the rest is white on black";
  EXPECT_EQ(pc::Visible().Cursor.Top, 6) << "the normal cursor";
}

TEST_F(TerminalTest, ModemIndicatorsShowTheLinesAtOpenThenFollowChanges) {
  // Set before the port is opened, so no change follows the opening and CTS can only show if the
  // levels are read at that moment.
  Wire(2).SetModemInputs({.Cts = true, .Dsr = false, .Ri = false, .Dcd = false});
  InitScreenAndPort();
  ShowPortStatus();
  RunLoopUntil([n = 0]() mutable { return ++n > 100; });
  EXPECT_EQ(Row(25).substr(0, 16), "     CTS        ") << "the levels found at open";
  Wire(2).SetModemInputs({.Cts = true, .Dsr = true, .Ri = true, .Dcd = true});
  RunLoopUntil([n = 0]() mutable { return ++n > 100; });
  // Each indicator has a fixed place, so those still up do not move when others go out, as DSR
  // shows in the last check.
  EXPECT_EQ(Row(25).substr(0, 16), " DCD CTS DSR RI ");
  Wire(2).SetModemInputs({.Cts = false, .Dsr = true, .Ri = false, .Dcd = false});
  RunLoopUntil([n = 0]() mutable { return ++n > 100; });
  EXPECT_EQ(Row(25).substr(0, 16), "         DSR    ");
}

TEST_F(TerminalTest, ModemIndicatorsWithNoLineUpStayBlank) {
  InitScreenAndPort();
  ShowPortStatus();
  RunLoopUntil([n = 0]() mutable { return ++n > 100; });
  EXPECT_EQ(Row(25).substr(0, 16), std::string(16, ' '));
  EXPECT_EQ(AttrAt(2, 25), 0x79) << "characters only: the bar's colours stay";
}

// A damaged settings record gives a text longer than the field; it is cut
// at column 64, so neither it nor the blanks that a shorter text leaves
// behind reach the "F" of the menu hint at column 65.
TEST_F(TerminalTest, PortStatusNeverWritesPastColumn64) {
  InitScreenAndPort();
  PortSettings = {1, 65535, 'x', -32768, -32768, 0};
  ShowPortStatus();
  // The full text has 26 characters, but columns 40 to 64 hold 25, so the last 8 is lost and the F
  // of the hint follows directly.
  EXPECT_EQ(Row(25).substr(39, 26), "COM1,65535,x,-32768,-3276F");
  EXPECT_EQ(Row(25).substr(64, 12), "F10 FOR MENU");
  PortSettings = {2, 2400, 'N', 8, 1, 0};
  ShowPortStatus();
  // 15 characters and 10 blanks fill the same 25 columns, which also clears the remains of the
  // overlong text.
  EXPECT_EQ(Row(25).substr(39, 26), "COM2,2400,N,8,1          F");
  EXPECT_EQ(Row(25).substr(64, 12), "F10 FOR MENU");
}

// A key as the BIOS delivers it and the single byte expected on the line, printed as a number
// because some are control codes.
struct KeyCase {
  pc::BiosKey Key;
  uint8_t OnTheLine;
  friend std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << int(c.OnTheLine); }
};

class KeysToTheLine : public TerminalTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeysToTheLine, EachKeyGoesOutAsOneByte) {
  InitScreenAndPort();
  pc::PushKey(GetParam().Key);
  RunLoopUntilIdle();
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>{GetParam().OnTheLine});
}

// Plain keys go out as their character. Extended keys, with character 0, go out as scan code +
// 128: 0x3B is 59 and gives 187, 0x48 is 72 and gives 200.
INSTANTIATE_TEST_SUITE_P(Keys, KeysToTheLine,
                         ::testing::Values(KeyCase{{'a', 0x1E}, 'a'}, KeyCase{{13, 0x1C}, 13},
                                           KeyCase{{27, 0x01}, 27}, KeyCase{{0, 0x3B}, 187},
                                           KeyCase{{0, 0x48}, 200}, KeyCase{{0, 0x50}, 208},
                                           KeyCase{{0, 0x47}, 199}));

TEST_F(TerminalTest, LocalEchoShowsEachKeyOnceOnlyWhenOn) {
  InitScreenAndPort();
  pc::PushText("ab");
  RunLoopUntilIdle();
  EXPECT_EQ(Row(1).substr(0, 2), "  ");
  LocalEcho = true;
  pc::PushText("cd");
  RunLoopUntilIdle();
  EXPECT_EQ(Row(1).substr(0, 3), "cd ");
  // Sent() still holds the bytes of the first run, so this also shows that a and b went out
  // although they were not shown.
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>({'a', 'b', 'c', 'd'}));
}

TEST_F(TerminalTest, LocalEchoShowsAKeyEvenWhenTheTransmitRingIsFull) {
  InitScreenAndPort();
  LocalEcho = true;
  // Holding the line keeps the ring from draining, which is what brings the filling loop below to
  // an end.
  Wire(2).HoldTransmit(true);
  while (ComPutChar(2, '.')) {  // refused only when the transmit ring is full
  }
  pc::PushText("z");
  RunLoopUntilIdle();
  EXPECT_EQ(Row(1).substr(0, 1), "z");
  Wire(2).HoldTransmit(false);
  RunLoopUntilIdle();
  // After the release the ring empties in order; a queued z would have come last.
  EXPECT_EQ(Wire(2).Sent().back(), '.') << "the key was lost, not queued";
}

TEST_F(TerminalTest, HostModeSendsEveryReceivedByteBackOnce) {
  InitScreenAndPort();
  HostMode = true;
  Wire(2).Send("hi");
  RunLoopUntilIdle();
  EXPECT_EQ(Row(1).substr(0, 3), "hi ");
  // Exactly two bytes: the echo goes out once and is not itself taken for received data.
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>({'h', 'i'}));
}

TEST_F(TerminalTest, ReceivedBytesShowWithoutEchoWhenHostModeIsOff) {
  InitScreenAndPort();
  Wire(2).Send("hello\r\nworld");
  RunLoopUntilIdle();
  EXPECT_EQ(Row(1).substr(0, 6), "hello ");
  EXPECT_EQ(Row(2).substr(0, 6), "world ");
  EXPECT_TRUE(Wire(2).Sent().empty());
}

TEST_F(TerminalTest, LineFeedsScrollRows1To24AndNeverRow25) {
  InitScreenAndPort();
  ShowPortStatus();
  const std::string status = Row(25);
  // One line feed after "top" and 23 more make 24. The first 23 move the cursor from row 1 to row
  // 24, and the last scrolls the text up by one row.
  std::string text = "top\r\n";
  for (int i = 0; i < 23; ++i) text += "\r\n";
  text += "bottom";
  Wire(2).Send(text);  // 24 line feeds: "top" scrolls out of row 1
  RunLoopUntilIdle();
  EXPECT_EQ(Row(1).substr(0, 3), "   ");
  EXPECT_EQ(Row(24).substr(0, 6), "bottom");
  EXPECT_EQ(Row(25), status);
  EXPECT_EQ(pc::Visible().Cursor.Y, 24);
}

TEST_F(TerminalTest, EscPressedAnswersForTheKeyWaitingAndConsumesIt) {
  // With no key waiting the answer is false at once; the call does not wait for one.
  EXPECT_FALSE(EscPressed());
  pc::PushKey({27, 0x01});
  EXPECT_TRUE(EscPressed());
  EXPECT_EQ(pc::KeysWaiting(), 0u);
  // A key other than ESC is used up too, so asking costs the caller whatever key was waiting.
  pc::PushKey({'x', 0x2D});
  EXPECT_FALSE(EscPressed());
  EXPECT_EQ(pc::KeysWaiting(), 0u);
  // An extended key is read as a zero and then its scan code; if only the zero were taken, the
  // scan code would later pass for a typed character.
  pc::PushExtended(0x3B);
  EXPECT_FALSE(EscPressed());
  EXPECT_FALSE(KeyPressed()) << "both bytes of an extended key are taken";
}

TEST_F(TerminalTest, QuitEndsTheLoopAndClearsTheScreen) {
  Wire(2).Send("x");
  std::vector<uint8_t> before;
  // Ends the session from outside the keyboard: the 500th boundary sets the flag that the loop
  // looks at, so the loop has run for a while before it stops.
  struct QuitSoon final : pc::BoundaryPump {
    int n = 0;
    bool Pump() override {
      if (++n == 500) QuitRequested = true;
      return false;
    }
  } quit;
  M().AddPump(&quit);
  RunTerminal();
  M().RemovePump(&quit);
  for (int y = 1; y <= 25; ++y) {
    ASSERT_EQ(Row(y), std::string(80, ' ')) << y;
    // 0x07 is light grey on black, unlike the 0x0F used during the session, so the screen was
    // really cleared for the exit and not just left blank.
    ASSERT_EQ(AttrAt(1, y), 0x07) << y;
  }
}

}  // namespace
