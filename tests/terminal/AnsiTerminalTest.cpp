// The terminal on a PC with the ANSI console driver loaded: the loop shows
// sequences from the line as the driver reads them, answers the cursor
// report on the line, sends the keypad's sequences, keeps the menu keys,
// host mode and local echo, and a transfer sees the line's raw bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console/AnsiConsole.h"
#include "platform/console/Keyboard.h"
#include "platform/ui/UiKit.h"
#include "terminal/Menus.h"
#include "terminal/Terminal.h"
#include "terminal/Transfers.h"
#include "tests/support/terminal/TerminalFixture.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/transfer/XmodemPeers.h"

namespace {

using testsupport::Bytes;

constexpr pc::BiosKey EnterKey{13, 0x1C};

std::string SentText(const std::vector<uint8_t>& sent) { return std::string(sent.begin(), sent.end()); }

class AnsiTerminalTest : public testsupport::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    pc::SetAnsiConsole(true);
    BuildMenus();
    InitScreenAndPort();
    ShowPortStatus();
  }
  void TearDown() override {
    pc::SetAnsiConsole(false);
    TerminalTest::TearDown();
  }
};

TEST_F(AnsiTerminalTest, ColouredTextFromTheLineIsShownInColourAndRow25StaysAsItWas) {
  const std::string status = Row(25);
  Wire(2).Send("\x1b[01;32mroot@board\x1b[0m:~# \x1b[99;1Hbottom\r\n\x1b[44mnext\x1b[2J");
  RunLoopUntilIdle();
  EXPECT_EQ(Row(25), status);
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(AttrAt(x, 25), 0x79) << x;
  EXPECT_EQ(pc::Visible().Cursor.X, 1);
  EXPECT_EQ(pc::Visible().Cursor.Y, 1) << "the erase homes the cursor";
  Wire(2).Send("\x1b[0m\x1b[01;32mroot@board\x1b[0m:~# ");
  RunLoopUntilIdle();
  EXPECT_EQ(Row(1).substr(0, 15), "root@board:~#  ");
  EXPECT_EQ(AttrAt(1, 1), pc::Attribute(10, 0));
  EXPECT_EQ(AttrAt(11, 1), pc::Attribute(7, 0));
}

TEST_F(AnsiTerminalTest, CursorReportIsAnsweredOnTheLine) {
  Wire(2).Send("abc\x1b[6n");
  RunLoopUntilIdle();
  EXPECT_EQ(SentText(Wire(2).Sent()), "\x1b[1;4R");
}

// A far side that asks for reports faster than the loop sends the answers:
// the key buffer never holds more than the BIOS's 15 keys, and a key typed
// in the middle of it goes out behind at most that many.
TEST_F(AnsiTerminalTest, ReportsAskedInAFloodKeepTheKeyBufferBoundedAndATypedKeyNearTheFront) {
  std::string requests;
  for (int i = 0; i < 400; ++i) requests += "\x1b[6n\x1b[5n\x1b[c";
  Wire(2).Send(requests);
  size_t most = 0;
  bool typed = false;
  size_t sentWhenTyped = 0;
  RunLoopUntil([&] {
    most = std::max(most, pc::KeysWaiting());
    if (!typed && Wire(2).Sent().size() > 2000) {
      pc::PushText("x");
      typed = true;
      sentWhenTyped = Wire(2).Sent().size();
    }
    return typed && SentText(Wire(2).Sent()).find('x') != std::string::npos;
  });
  EXPECT_LE(most, pc::BiosKeyBufferKeys);
  const size_t at = SentText(Wire(2).Sent()).find('x');
  EXPECT_LE(at - sentWhenTyped, pc::BiosKeyBufferKeys) << "answers went out before the typed key";
}

TEST_F(AnsiTerminalTest, KeypadKeysSendSequencesAndTheFarSideChoosesTheCursorKeyForm) {
  pc::PushExtended(pc::scan::Up);
  pc::PushExtended(pc::scan::F1);
  pc::PushExtended(pc::scan::Delete);
  pc::PushText("a");
  RunLoopUntilIdle();
  EXPECT_EQ(SentText(Wire(2).TakeSent()), "\x1b[A\x1bOP\x1b[3~a");
  Wire(2).Send("\x1b[?1h");
  RunLoopUntilIdle();
  pc::PushExtended(pc::scan::Left);
  RunLoopUntilIdle();
  EXPECT_EQ(SentText(Wire(2).TakeSent()), "\x1bOD");
}

TEST_F(AnsiTerminalTest, FunctionShiftAndCtrlKeysAndBackspaceSendWhatAnXtermSends) {
  pc::PushExtended(pc::scan::F1 + 4);
  pc::PushKey({0, pc::scan::F12});
  pc::PushKey({0, pc::scan::Tab, pc::shift::LeftShift});
  pc::PushKey({0, pc::scan::Up, pc::shift::LeftShift});
  pc::PushKey({0, pc::scan::CtrlUp, pc::shift::Ctrl});
  pc::PushKey({0, pc::scan::CtrlLeft, pc::shift::Ctrl});
  pc::PushKey({8, pc::scan::Backspace});
  RunLoopUntilIdle();
  EXPECT_EQ(SentText(Wire(2).TakeSent()), "\x1b[15~\x1b[24~\x1b[Z\x1b[1;2A\x1b[1;5A\x1b[1;5D\x7f");
}

TEST_F(AnsiTerminalTest, MenuKeysStayTheProgramsAndTheMenuGivesBackTheScreen) {
  Wire(2).Send("\x1b[5;5H\x1b[1;33;41mboard menu");
  RunLoopUntilIdle();
  const pc::ScreenPage before = pc::Visible();
  WhenKeysRunOut([] { pc::PushKey({27, 0x01}); });  // close the menu again
  pc::PushExtended(pc::scan::F10);
  RunLoopUntilIdle();
  EXPECT_TRUE(Wire(2).Sent().empty()) << "F10 went to the line";
  for (int y = 1; y <= 25; ++y) ASSERT_EQ(Row(y), std::string(pc::RowText(before, y))) << y;
  Wire(2).Send("\x1b[5;15H more");  // (each run of the loop starts at 1,1)
  RunLoopUntilIdle();
  EXPECT_EQ(Row(5).substr(4, 15), "board menu more");
  EXPECT_EQ(AttrAt(16, 5), pc::Attribute(14, 4)) << "the pen the sequences left";
}

TEST_F(AnsiTerminalTest, LocalEchoShowsTheSequenceAKeySendsAsTheDriverReadsIt) {
  LocalEcho = true;
  pc::PushText("ab");
  pc::PushExtended(pc::scan::Left);
  pc::PushText("X");
  RunLoopUntilIdle();
  EXPECT_EQ(Row(1).substr(0, 3), "aX ");
  EXPECT_EQ(SentText(Wire(2).Sent()), "ab\x1b[DX");
}

TEST_F(AnsiTerminalTest, HostModeSendsBackTheRawBytes) {
  HostMode = true;
  const std::string text = "\x1b[31mred\x1b[0m";
  Wire(2).Send(text);
  RunLoopUntilIdle();
  EXPECT_EQ(SentText(Wire(2).Sent()), text);
  EXPECT_EQ(Row(1).substr(0, 4), "red ");
  EXPECT_EQ(AttrAt(1, 1), pc::Attribute(4, 0));
}

// Blocks full of sequences, a cursor report among them: the file holds them
// byte for byte, nothing answers them, and the screen behind the progress
// window comes back as it was.
TEST_F(AnsiTerminalTest, ADownloadSeesTheRawBytesNotTheDriver) {
  testsupport::ScopedVirtualClock clock;
  clock->SetStepMs(1);
  const std::string sequences = "\x1b[2J\x1b[6n\x1b[31m\x1b]0;t\a\x1b[";
  Bytes block;
  while (block.size() < 128) block.push_back(static_cast<uint8_t>(sequences[block.size() % sequences.size()]));
  const std::vector<Bytes> blocks = {block, block};
  Wire(2).Send("\x1b[3;3Hshown");
  RunLoopUntilIdle();
  const pc::ScreenPage before = pc::Visible();
  testsupport::XmodemSenderPeer peer(Wire(2), blocks);
  pc::PushText("SEQ.BIN");
  pc::PushKey(EnterKey);
  WhenKeysRunOut([this] {  // the outcome's message box
    bool found = false;
    for (int y = 1; y <= 25; ++y) found |= Row(y).find("Received SEQ.BIN, 256 bytes") != std::string::npos;
    EXPECT_TRUE(found) << "the outcome in the message box";
    pc::PushKey(EnterKey);
  });
  DownloadXmodem();
  EXPECT_TRUE(peer.Finished());
  const std::string file = ReadHostFile("SEQ.BIN");
  Bytes joined = block;
  joined.insert(joined.end(), block.begin(), block.end());
  EXPECT_EQ(Bytes(file.begin(), file.end()), joined);
  EXPECT_FALSE(KeyPressed()) << "a report was answered";
  const std::vector<uint8_t>& sent = Wire(2).Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 0x1B), 0) << "a report went on the line";
  for (int y = 1; y <= 24; ++y) ASSERT_EQ(Row(y), std::string(pc::RowText(before, y))) << y;
}

}  // namespace
