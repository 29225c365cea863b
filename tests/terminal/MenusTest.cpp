// The menu tree and its commands, driven by scripted keys through the
// terminal loop, with the screen's cells asserted.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/console/Keyboard.h"
#include "platform/Machine.h"
#include "platform/ui/UiMenu.h"
#include "terminal/Menus.h"
#include "terminal/MessageBox.h"
#include "terminal/Settings.h"
#include "terminal/Terminal.h"
#include "tests/support/terminal/TerminalFixture.h"

namespace {

using testsupport::KeysExhausted;

// A key is its character and its scan code. Keys without a character, such as F10 and the Alt
// letters, have 0 as the first value.
constexpr pc::BiosKey Esc{27, 0x01};
constexpr pc::BiosKey Enter{13, 0x1C};
constexpr pc::BiosKey DownKey{0, 0x50};
constexpr pc::BiosKey F10{0, 0x44};
constexpr pc::BiosKey AltI{0, 0x17}, AltD{0, 0x20}, AltU{0, 0x16}, AltO{0, 0x18}, AltQ{0, 0x10};

// Starts each test with the menus built, the port open and the status line drawn, on top of the
// base fixture's machine. Tests queue keys first and then run the loop; what has to be seen while
// a menu or box is open is checked in an action that runs when the keys have run out.
class MenusTest : public testsupport::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    BuildMenus();
    InitScreenAndPort();
    ShowPortStatus();
  }
  void TearDown() override {
    // Some tests install a despatch function of their own; taking it out here keeps it from
    // serving the next test.
    SetTransferDespatch(nullptr);
    TerminalTest::TearDown();
  }
  static void Keys(std::initializer_list<pc::BiosKey> keys) {
    for (const pc::BiosKey& k : keys) pc::PushKey(k);
  }
  // A look at the screen while the menu waits for its next key, then ESC
  // until the menu has ended.
  void LookWhileOpen(std::function<void()> look) {
    // An earlier look leaves its last EscUntilClosed queued. Without this it would run first and
    // close the menu before look sees it.
    ForgetKeyActions();
    WhenKeysRunOut([this, look] {
      look();
      EscUntilClosed();
    });
  }
  // One ESC each time the menu waits, so none reaches the terminal.
  void EscUntilClosed() {
    pc::PushKey({27, 0x01});
    // Queues itself again, so however many windows are open, each wait for a key gets one more
    // ESC.
    WhenKeysRunOut([this] { EscUntilClosed(); });
  }
  // Row y holds text, and where.
  static int ColumnOf(int y, const std::string& text) {
    // Columns count from 1 as on the screen, which leaves 0 free for "not found"; RowOf uses that
    // as its condition and returns 0 in the same way.
    const size_t at = Row(y).find(text);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
  }
  static int RowOf(const std::string& text) {
    for (int y = 1; y <= 25; ++y) {
      if (ColumnOf(y, text)) return y;
    }
    return 0;
  }
};

constexpr uint8_t Highlight = pc::Attribute(pc::MenuHighlightFg, pc::MenuHighlightBg);

TEST_F(MenusTest, HostModePickTogglesItsTextStaysHighlightedAndEchoesBytes) {
  Keys({AltO, {'H', 0x23}});
  LookWhileOpen([] {
    const int y = RowOf("Host Mode - ON");
    ASSERT_NE(y, 0) << "the pick names the new state";
    EXPECT_EQ(AttrAt(ColumnOf(y, "Host Mode - ON") + 2, y), Highlight) << "still highlighted";
    EXPECT_NE(RowOf("User Options"), 0) << "the menu stays open";
    EXPECT_TRUE(HostMode);
  });
  RunLoopUntilIdle();
  EXPECT_EQ(RowOf("User Options"), 0);
  Wire(2).Send("ab");
  RunLoopUntilIdle();
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>({'a', 'b'})) << "received bytes go back";
  // The same pick a second time has to lead back to OFF, in the menu's text and in the flag.
  Keys({AltO, {'H', 0x23}});
  LookWhileOpen([] { EXPECT_NE(RowOf("Host Mode - OFF"), 0); });
  RunLoopUntilIdle();
  EXPECT_FALSE(HostMode);
}

TEST_F(MenusTest, LocalEchoPickToggles) {
  // The pick leaves the menu open, so the ESC is needed before k can reach the terminal, where the
  // echo puts it in the first cell.
  Keys({AltO, {'L', 0x26}, Esc, {'k', 0x25}});
  RunLoopUntilIdle();
  EXPECT_TRUE(LocalEcho);
  EXPECT_EQ(Row(1).substr(0, 1), "k");
}

TEST_F(MenusTest, SaveFromTheMainTopicWritesTheFileAndReturnsToIt) {
  // The remove must succeed, which shows that a file was there; what is read back below can then
  // only come from this save.
  ASSERT_EQ(remove("ZUVUVE.CFG"), 0);
  Keys({F10, {'O', 0x18}, {'S', 0x1F}});
  WhenKeysRunOut([this] {
    // The length is given because the bytes contain zeros, and a plain literal would end at the
    // first of them.
    EXPECT_EQ(ReadHostFile("ZUVUVE.CFG"),
              std::string("\x02\x00\x60\x09\x4E\x08\x00\x01\x00\x00", 10));
    EXPECT_NE(RowOf("ZUVuve"), 0) << "the main topic shows";
    EXPECT_EQ(RowOf("User Options"), 0) << "its own topic closed";
    // Row counts from 0 inside the string, so index 39 is column 40 of the status line. The blank
    // after "saved" belongs to the compared width.
    EXPECT_EQ(Row(25).substr(39, 22), "COM2,2400,N,8,1 saved ") << "the sign of the save";
    pc::PushKey({27, 0x01});
  });
  RunLoopUntilIdle();
  EXPECT_EQ(RowOf("ZUVuve"), 0) << "ESC ends the menu";
  EXPECT_EQ(RowOf("Press any key"), 0) << "a save that worked needs no key";
  ApplyLineSetting(54);
  EXPECT_EQ(Row(25).substr(39, 22), "COM2,9600,N,8,1       ") << "a change takes the sign away";
}

// A file that cannot be written is named once the menu has ended, and the
// key after the box goes to the line.
TEST_F(MenusTest, ASaveThatFailsIsToldAfterTheMenu) {
  ASSERT_EQ(remove("ZUVUVE.CFG"), 0);
  // A directory of the same name stands in the file's way, so opening it for writing fails
  // whatever rights the test runs with.
  ASSERT_EQ(mkdir("ZUVUVE.CFG", 0755), 0);
  Keys({AltO, {'S', 0x1F}});
  ForgetKeyActions();
  // The checks inside the action prove nothing if it never runs; this flag, tested after the loop,
  // shows that the box did wait for a key.
  bool told = false;
  WhenKeysRunOut([this, &told] {
    told = true;
    EXPECT_NE(RowOf("Settings not saved: ZUVUVE.CFG: "), 0);
    EXPECT_EQ(RowOf("User Options"), 0) << "the menu ended first";
    // The space closes the box, and z must then be the one byte on the line.
    Keys({{' ', 0x39}, {'z', 0x2C}});
  });
  RunLoopUntilIdle();
  rmdir("ZUVUVE.CFG");
  EXPECT_TRUE(told);
  EXPECT_EQ(Row(25).substr(39, 22), "COM2,2400,N,8,1       ") << "no sign of a save";
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>{'z'});
}

// Reached through F10 the save goes back to the main topic; opened directly with Alt-O there is no
// topic to go back to, so the z that follows must find the terminal and not a menu.
TEST_F(MenusTest, SaveOpenedWithAltOEndsTheMenu) {
  Keys({AltO, {'S', 0x1F}, {'z', 0x2C}});
  RunLoopUntilIdle();
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>{'z'}) << "the terminal has the keys again";
}

TEST_F(MenusTest, ActivePortCom3ReopensAndGoesBackToUserOptions) {
  // The highlight starts on COM1 although COM2 is active, so two steps down reach COM3.
  Keys({AltO, {'A', 0x1E}, DownKey, DownKey, Enter});
  LookWhileOpen([this] {
    EXPECT_EQ(Row(25).substr(39, 5), "COM3,");
    EXPECT_NE(RowOf("User Options"), 0) << "back in User Options";
    EXPECT_EQ(ColumnOf(RowOf("Active Port") + 1, "COM1"), 0) << "the Active Port window closed";
  });
  RunLoopUntilIdle();
  EXPECT_EQ(PortSettings.port, 3);
  EXPECT_EQ(PortSettings.changed, 1);
  // 0x0B is DTR, RTS and OUT2, the bit that lets a PC's UART raise interrupts. The closed COM2
  // below keeps 0x03, DTR and RTS without OUT2.
  EXPECT_EQ(Uart(3).Mcr(), 0x0B);
  // The UART's divisor is 115200 over the speed: 115200 / 2400 = 48.
  EXPECT_EQ(Uart(3).Divisor(), 48);
  EXPECT_EQ(Uart(2).Mcr(), 0x03) << "COM2 closed with DTR and RTS left up";
}

// The indicators belong to the active port: after a port change they show
// the new port's lines, also when none is up there, and after the way back
// those of the first port again, though no line changed meanwhile.
TEST_F(MenusTest, ModemIndicatorsFollowThePortChange) {
  Wire(2).SetModemInputs({.Cts = true, .Dsr = true, .Ri = false, .Dcd = true});
  // The condition counts its own calls and holds at the 101st, which gives the loop time to read
  // the modem lines and redraw. Its count lives in the lambda, so each run starts from 0.
  RunLoopUntil([n = 0]() mutable { return ++n > 100; });
  ASSERT_EQ(Row(25).substr(0, 16), " DCD CTS DSR    ");
  SelectPort(1);
  RunLoopUntil([n = 0]() mutable { return ++n > 100; });
  EXPECT_EQ(Row(25).substr(0, 16), std::string(16, ' ')) << "COM1 has no line up";
  Wire(1).SetModemInputs({.Cts = false, .Dsr = false, .Ri = false, .Dcd = true});
  RunLoopUntil([n = 0]() mutable { return ++n > 100; });
  EXPECT_EQ(Row(25).substr(0, 16), " DCD            ");
  SelectPort(2);
  RunLoopUntil([n = 0]() mutable { return ++n > 100; });
  EXPECT_EQ(Row(25).substr(0, 16), " DCD CTS DSR    ") << "COM2's lines, unchanged since";
}

// A line that refuses a setting: the pick is made as always (the UART holds
// what the driver wrote, the status line reads it), and a message box names
// the port, the settings and the host's reason until a key is pressed.
TEST_F(MenusTest, ARefusedLineSettingIsToldInAMessageBox) {
  Wire(2).RefuseSettings(EINVAL);
  Keys({AltO, {'P', 0x19}});
  // Seven steps down from the first entry land on 19200,E,7,1, the same pick as the last case of
  // LineSettingPicks.
  for (int i = 0; i < 7; ++i) pc::PushKey(DownKey);
  Keys({Enter});
  ForgetKeyActions();
  bool told = false;
  WhenKeysRunOut([this, &told] {
    told = true;
    EXPECT_NE(RowOf("COM2 refused 19200,E,7,1: Invalid argument (test wire)"), 0);
    EXPECT_NE(RowOf("Press any key"), 0);
    pc::PushKey({' ', 0x39});
    // Queued from inside the first action, so it runs at the next wait, when the space has closed
    // the box and the menu wants a key again; its ESC then ends the menu.
    WhenKeysRunOut([] {
      EXPECT_EQ(RowOf("refused"), 0) << "the box closed";
      pc::PushKey({27, 0x01});
    });
  });
  RunLoopUntilIdle();
  EXPECT_TRUE(told);
  // The UART has the new values: 115200 / 19200 = 6, and 0x1A is 7 data bits (0x02) with parity on
  // (0x08) and even (0x10). The wire, checked below, still has 48 and 0x03, which is 2400,N,8,1.
  EXPECT_EQ(Uart(2).Divisor(), 6);
  EXPECT_EQ(Uart(2).Lcr(), 0x1A);
  EXPECT_EQ(Row(25).substr(39, 16), "COM2,19200,E,7,1");
  EXPECT_EQ(Wire(2).Settings(), (pc::LineSettings{.Divisor = 48, .LineControl = 0x03}))
      << "the line kept what it had";
}

TEST_F(MenusTest, APortChangeToARefusingLineIsTold) {
  Wire(1).RefuseSettings(ENOTSUP);
  // No key and no action of this test is queued yet, so a box shown here by mistake would not find
  // the key meant for COM1's.
  SelectPort(2);  // a line that takes its settings: nothing to tell
  bool told = false;
  WhenKeysRunOut([&told] {
    told = true;
    EXPECT_NE(RowOf("COM1 refused 2400,N,8,1: Operation not supported (test wire)"), 0);
    pc::PushKey({' ', 0x39});
  });
  // No loop runs in this test: SelectPort shows the box itself and comes back after the key, so
  // told is already set on the next line.
  SelectPort(1);
  EXPECT_TRUE(told);
  EXPECT_EQ(PortSettings.port, 1);
  EXPECT_EQ(Uart(1).Divisor(), 48);
}

// One pick from the line settings: how many steps down from the first entry, and what the UART and
// the status line must show afterwards.
struct LineCase {
  int Downs;
  uint16_t Divisor;
  uint8_t Lcr;
  const char* Status;
  // googletest prints a parameter with this operator, so a failing case is named by its settings
  // and not by raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.Status; }
};

class LineSettingPicks : public MenusTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettingPicks, PickProgramsTheActivePort) {
  const LineCase c = GetParam();
  Keys({AltO, {'P', 0x19}});
  for (int i = 0; i < c.Downs; ++i) pc::PushKey(DownKey);
  // The pick goes back to a menu that is still open; the ESC ends it so that the loop can become
  // idle.
  Keys({Enter, Esc});
  RunLoopUntilIdle();
  EXPECT_EQ(Uart(2).Divisor(), c.Divisor);
  EXPECT_EQ(Uart(2).Lcr(), c.Lcr);
  EXPECT_EQ(Row(25).substr(39, 16), c.Status);
}

// The status texts are 16 characters wide, the length of the longest, "COM2,19200,E,7,1". Shorter
// ones end in a blank, so a character left over from a longer setting would fail the comparison.
INSTANTIATE_TEST_SUITE_P(Picks, LineSettingPicks,
                         ::testing::Values(LineCase{0, 96, 0x03, "COM2,1200,N,8,1 "},
                                           LineCase{1, 96, 0x1A, "COM2,1200,E,7,1 "},
                                           LineCase{4, 12, 0x03, "COM2,9600,N,8,1 "},
                                           LineCase{5, 12, 0x1A, "COM2,9600,E,7,1 "},
                                           LineCase{7, 6, 0x1A, "COM2,19200,E,7,1"}));

TEST_F(MenusTest, QuitNoGoesOnAndQuitYesEnds) {
  Keys({AltQ, {'N', 0x31}, {'a', 0x1E}});
  RunLoopUntilIdle();
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>{'a'}) << "the terminal goes on";
  EXPECT_EQ(RowOf("Quit"), 0);
  // Cleared so that the loop below starts with no quit asked for, and the final check sees the one
  // made by the Y pick.
  QuitRequested = false;
  Keys({AltQ, {'Y', 0x15}});
  TerminalLoop();  // ends by itself
  EXPECT_TRUE(QuitRequested);
}

TEST_F(MenusTest, MenuKeysNeverReachTheLineEvenWithLocalEcho) {
  LocalEcho = true;
  // Each menu is opened and closed in turn and x comes last. With local echo on, a key that
  // slipped through would show up before x on the line or on row 1.
  Keys({F10, Esc, AltI, Esc, AltD, Esc, AltU, Esc, AltO, Esc, AltQ, Esc, {'x', 0x2D}});
  RunLoopUntilIdle();
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>{'x'});
  EXPECT_EQ(Row(1).substr(0, 2), "x ");
}

std::vector<int16_t> transferCodes;
// Notes the code instead of running a transfer. Codes outside 10 to 23 are refused with false, so
// other menu commands are not taken for transfers.
bool RecordTransfer(int16_t code) {
  if (code < 10 || code > 23) return false;
  transferCodes.push_back(code);
  return true;
}

TEST_F(MenusTest, LetterXInFileDownloadChoosesByTheHighlight) {
  transferCodes.clear();
  SetTransferDespatch(RecordTransfer);
  // The same letter gives 10 with the highlight on the first entry and 12 after one step down;
  // Enter on the third entry of the upload topic gives 23. Each round begins with an Alt key,
  // which works because the pick before it closed the whole menu.
  Keys({AltD, {'X', 0x2D}, AltD, DownKey, {'X', 0x2D}, AltU, DownKey, DownKey, Enter});
  RunLoopUntilIdle();
  EXPECT_EQ(transferCodes, std::vector<int16_t>({10, 12, 23})) << "and each closes the whole menu";
}

// Stands in for a transfer that reports its outcome while the menu's command is still running, the
// case in which the box has to wait for the menu to close.
bool TellATransfer(int16_t code) {
  if (code < 10 || code > 23) return false;
  ShowMessage("Received got.bin, 1024 bytes");
  return true;
}

// A transfer's outcome shows once the menu has closed: the key that closes
// the box finds the terminal, and the keys after it go to the line, as the
// screen showed.
TEST_F(MenusTest, ATransfersOutcomeShowsAfterTheMenuHasClosed) {
  SetTransferDespatch(TellATransfer);
  Keys({AltD, {'X', 0x2D}});
  ForgetKeyActions();
  bool told = false;
  WhenKeysRunOut([this, &told] {
    told = true;
    EXPECT_NE(RowOf("Received got.bin, 1024 bytes"), 0);
    EXPECT_NE(RowOf("Press any key"), 0);
    EXPECT_EQ(RowOf("File Download"), 0) << "the menu is gone before the box shows";
    // The space closes the box. X is the letter that picked the download, so with a menu still
    // open it would start another one instead of going to the line.
    Keys({{' ', 0x39}, {'X', 0x2D}, {'n', 0x31}});
  });
  RunLoopUntilIdle();
  EXPECT_TRUE(told);
  EXPECT_EQ(RowOf("Press any key"), 0);
  EXPECT_EQ(Wire(2).Sent(), std::vector<uint8_t>({'X', 'n'})) << "the keys after the box";
}

TEST_F(MenusTest, InformationPanelStaysUntilEscAndLeavesTheScreenAsItWas) {
  const pc::ScreenPage before = pc::Visible();
  Keys({AltI});
  // Snapshot with the Information topic open, just before the panel.
  pc::ScreenPage withMenu;
  // Works the panel from a pump, in step with the machine's boundaries. Phase 0 waits for the open
  // topic with no key left, takes the snapshot and picks the panel; phase 1 counts boundaries
  // while the panel's corner is on the screen; phase 2 means the ESC has been pushed.
  struct PanelDriver final : pc::BoundaryPump {
    int Phase = 0;
    int Boundaries = 0;
    bool PanelSeen = false;
    pc::ScreenPage* WithMenu;
    bool Pump() override {
      if (Phase == 0 && pc::KeysWaiting() == 0 && testsupport::TerminalTest::Row(1).find("Information") != std::string::npos) {
        *WithMenu = pc::Visible();
        pc::PushKey({'A', 0x1E});
        Phase = 1;
      } else if (Phase == 1 && pc::Visible().At(1, 1).Char == 0xD5) {
        PanelSeen = true;
        // q and w come 50 boundaries before the ESC. If either closed the panel, its corner would
        // be gone, the count would stop short of 100 and the loop would run into its limit.
        if (++Boundaries == 50) pc::PushText("qw");
        if (Boundaries == 100) pc::PushKey({27, 0x01});
        if (Boundaries == 100) Phase = 2;
      }
      return false;
    }
  } driver;
  driver.WithMenu = &withMenu;
  M().AddPump(&driver);
  // Phase 2 alone is too early: the ESC is still in the buffer then, and the panel is still up
  // until it has been taken.
  RunLoopUntil([&] { return driver.Phase == 2 && pc::KeysWaiting() == 0; });
  // The driver is a local of this test, so the machine must let go of it before the test returns.
  M().RemovePump(&driver);
  EXPECT_TRUE(driver.PanelSeen);
  EXPECT_EQ(RowOf("Information"), 0) << "the whole menu closed";
  EXPECT_EQ(Wire(2).Sent().size(), 0u) << "q and w were swallowed";
  // The panel restored exactly the screen with the menu on it; the menu's
  // window then closed over the terminal.
  EXPECT_EQ(Row(25), std::string(pc::RowText(withMenu, 25)));
  // Compares characters and colours of every cell with the page taken before the menu was opened,
  // so a remnant of the menu or the panel would be found.
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(pc::Visible().At(x, y), before.At(x, y)) << x << "," << y;
  }
  EXPECT_EQ(pc::Visible().Cursor, before.Cursor);
}

TEST_F(MenusTest, InformationPanelLayout) {
  struct EscLater final : pc::BoundaryPump {
    bool Pump() override {
      // Done limits this to one picture and one ESC; a second ESC would outlive the panel and
      // reach the menu or the terminal.
      if (pc::Visible().At(1, 1).Char == 0xD5 && pc::KeysWaiting() == 0 && !Done) {
        Shot = pc::Visible();
        pc::PushKey({27, 0x01});
        Done = true;
      }
      return false;
    }
    bool Done = false;
    pc::ScreenPage Shot;
  } esc;
  M().AddPump(&esc);
  Keys({AltI, {'A', 0x1E}});
  RunLoopUntil([&] { return esc.Done && pc::KeysWaiting() == 0; });
  M().RemovePump(&esc);
  const pc::ScreenPage& p = esc.Shot;
  EXPECT_EQ(p.At(1, 1).Char, 0xD5) << "single sides with double top and bottom";
  EXPECT_EQ(p.At(1, 1).Attr, pc::Attribute(0, 3));
  const std::string heading = "INTRODUCING CORVAN";
  // Centred on the 80 columns: the heading has 18 characters, so it starts at 40 - 9 = 31 and
  // fills columns 31 to 48. The substr below takes x - 1 because strings count from 0.
  const int x = 40 - static_cast<int>(heading.size()) / 2;
  EXPECT_EQ(std::string(pc::RowText(p, 2)).substr(x - 1, heading.size()), heading);
  EXPECT_EQ(p.At(x, 2).Attr, pc::Attribute(0, 2));
  // The first filled column of rows 16 to 23. For row 16 that is 35, so column 35 must hold a
  // character and column 34 a blank.
  const int starts[] = {35, 31, 29, 31, 31, 31, 29, 33};
  for (int row = 16; row <= 23; ++row) {
    const int start = starts[row - 16];
    EXPECT_NE(p.At(start, row).Char, ' ') << "emblem row " << row << " starts at " << start;
    EXPECT_EQ(p.At(start - 1, row).Char, ' ') << row;
  }
}

TEST_F(MenusTest, RestoreBringsBackTheSavedSettingsAfterAnUnsavedChange) {
  // This changes the settings in memory; SaveSettings puts them in the file and SelectPort then
  // opens COM1 with them. COM3 is picked after the save, so the file still names COM1 when Restore
  // reads it.
  PortSettings = {1, 9600, 'N', 8, 1, 0};
  SaveSettings();
  SelectPort(1);
  Keys({AltO, {'A', 0x1E}, DownKey, DownKey, Enter, Esc});  // COM3, not saved
  RunLoopUntilIdle();
  ASSERT_EQ(PortSettings.port, 3);
  Keys({AltO, {'R', 0x13}});
  RunLoopUntilIdle();
  EXPECT_EQ(PortSettings.port, 1);
  EXPECT_EQ(PortSettings.baud, 9600);
  EXPECT_EQ(Uart(1).Mcr(), 0x0B);
  // 115200 / 9600 = 12, the saved speed, now in the UART as well as in the settings.
  EXPECT_EQ(Uart(1).Divisor(), 12);
  EXPECT_EQ(Uart(3).Mcr(), 0x03);
  EXPECT_EQ(Row(25).substr(39, 16), "COM1,9600,N,8,1 ");
}

TEST_F(MenusTest, RestoreWithAShortOrMissingFileKeepsTheSettings) {
  for (bool missing : {true, false}) {
    if (missing) {
      remove("ZUVUVE.CFG");
    } else {
      // The first byte differs from the one a file saved for COM2 begins with, so the port check
      // below would show if part of a short file were taken over.
      WriteHostFile("ZUVUVE.CFG", "\x01\x00");
    }
    // A speed set in memory and never saved, so finding it unchanged shows that the restore put
    // nothing in its place, neither file contents nor defaults.
    PortSettings.baud = 19200;
    RestoreSettings();
    EXPECT_EQ(PortSettings.baud, 19200) << missing;
    EXPECT_EQ(PortSettings.port, 2) << missing;
  }
}

}  // namespace
