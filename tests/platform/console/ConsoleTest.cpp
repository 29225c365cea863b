/*
 * Writes bytes to the plain console, with no escape sequences, and compares the cells, cursor and
 * window of the emulated screen with what they must leave. Tests start from a reset screen and
 * console, mostly paint the terminal's layout, put the cursor somewhere, write, and read the
 * visible page back. The status row 25 lies outside the layout's window, so several tests compare
 * it before and after. The screen and console are shared state behind free functions, which is why
 * the fixture resets both before ConsoleInit.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/console/Console.h"
#include "platform/console/Screen.h"
#include "platform/ui/UiKit.h"
#include "tests/support/MachineFixture.h"

namespace {

using pc::Cell;
using pc::Visible;

// The colour the console finds on the reset screen; rows it scrolls in are blanked with it,
// whatever the window was painted in.
constexpr uint8_t StartAttr = pc::Attribute(7, 0);

class ConsoleTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    pc::ResetScreen();
    pc::ResetConsole();
    ConsoleInit();
  }

  // The terminal's layout: window rows 1-24, a status row 25 in its own colour.
  void TerminalLayout() {
    Window(1, 1, 80, 24);
    ScrClearRow(25, 9, 7);
    ScrWriteText(65, 25, "F10 FOR MENU");
  }

  // Sets the page's cursor directly, past the window check in GotoXY, so a test can also start on
  // row 25, where GotoXY would refuse to go.
  static void Place(int x, int y) {
    Visible().Cursor.X = static_cast<uint8_t>(x);
    Visible().Cursor.Y = static_cast<uint8_t>(y);
  }
  // The string counts from 0 and the screen from 1, so column 65 is index 64.
  static std::string Row(int y) { return pc::RowText(Visible(), y); }
  // Gives screen coordinates, unlike WhereX and WhereY, which count from the window's corner.
  static std::pair<int, int> CursorAt() { return {Visible().Cursor.X, Visible().Cursor.Y}; }
};

TEST_F(ConsoleTest, ControlBytesMoveTheCursorAndEraseNothing) {
  struct Case {
    const char* name;
    int x, y;
    uint8_t byte;
    int toX, toY;
  };
  const Case cases[] = {
      {"BS goes left", 5, 10, pc::Bs, 4, 10},
      {"BS stops at column 1", 1, 10, pc::Bs, 1, 10},
      {"CR to column 1", 40, 10, pc::Cr, 1, 10},
      {"LF down, same column", 40, 10, pc::Lf, 40, 11},
      {"BEL stays", 40, 10, pc::Bel, 40, 10},
      {"character advances", 40, 10, 'A', 41, 10},
      {"after column 80 to column 1 of the next row", 80, 10, 'A', 1, 11},
  };
  TerminalLayout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrClearArea(1, 1, 80, 24, 15, 0);
    // Fills the row anew for each case, so a control byte that blanked the cell it left or passed
    // would show as a missing x.
    ScrWriteText(1, 10, std::string(80, 'x'));
    Place(c.x, c.y);
    ConsoleWrite(c.byte);
    EXPECT_EQ(CursorAt(), std::make_pair(c.toX, c.toY));
    const char expected = (c.byte == 'A') ? 'A' : 'x';
    EXPECT_EQ(Visible().At(c.x, c.y).Char, expected);
  }
}

TEST_F(ConsoleTest, BellIsCountedForTheRendererAndChangesNoCell) {
  TerminalLayout();
  const pc::ScreenPage before = Visible();
  // The count keeps running, so the test compares the difference and not a fixed total.
  const uint64_t bells = pc::BellCount();
  ConsoleWrite(pc::Bel);
  ConsoleWrite(pc::Bel);
  EXPECT_EQ(pc::BellCount(), bells + 2);
  for (int y = 1; y <= pc::ScreenRows; ++y) EXPECT_EQ(Row(y), pc::RowText(before, y));
}

TEST_F(ConsoleTest, LineFeedOnRow24ScrollsRows1To24AndNeverRow25) {
  TerminalLayout();
  // Marks row 1 with A up to row 24 with X; after one scroll row 1 must show B and row 23 X.
  for (int y = 1; y <= 24; ++y) ScrWriteText(1, y, std::string(1, static_cast<char>('A' + y - 1)));
  const std::string status = Row(25);
  const Cell statusCell = Visible().At(1, 25);
  Place(7, 24);
  ConsoleWrite(pc::Lf);
  EXPECT_EQ(CursorAt(), std::make_pair(7, 24));
  EXPECT_EQ(Row(1)[0], 'B');
  EXPECT_EQ(Row(23)[0], 'X');
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Visible().At(1, 24).Attr, StartAttr) << "the new row is blank in the text colour";
  EXPECT_EQ(Row(25), status);
  EXPECT_EQ(Visible().At(1, 25), statusCell);
}

// The plain console wraps as soon as column 80 is written, so "b" alone scrolls the window: "ab"
// ends up on row 23 and the cursor on an empty row 24.
TEST_F(ConsoleTest, WrapAtTheBottomRightScrollsOnce) {
  TerminalLayout();
  ScrWriteText(1, 1, "top");
  Place(79, 24);
  ConsoleWrite("ab");
  EXPECT_EQ(CursorAt(), std::make_pair(1, 24));
  EXPECT_EQ(Row(23).substr(78), "ab");
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(1).substr(0, 3), "   ") << "row 1 scrolled away";
  EXPECT_EQ(Row(25).substr(64, 12), "F10 FOR MENU");
}

TEST_F(ConsoleTest, WritesInTheAttributeFoundUnderTheCursorAtStart) {
  // SetUp has already initialised the console. The reset, the new colour under the cursor and
  // ConsoleInit must come in this order for 14 on 1 to be picked up.
  pc::ResetConsole();
  Visible().At(1, 1).Attr = pc::Attribute(14, 1);
  ConsoleInit();
  TerminalLayout();
  ScrClearArea(1, 1, 80, 25, 15, 0);  // the screen's colours change, the console's do not
  CurGoto(1, 1);
  ConsoleWrite('Z');
  EXPECT_EQ(Visible().At(1, 1), (Cell{'Z', pc::Attribute(14, 1)}));
}

TEST_F(ConsoleTest, SmallWindowWrapsAndScrollsInsideItself) {
  ScrClearArea(1, 1, 80, 25, 7, 0);
  ScrWriteText(1, 4, std::string(80, '#'));
  ScrWriteText(1, 7, std::string(80, '#'));
  // Five columns by two rows, so the 13 letters need three rows and scroll once.
  Window(10, 5, 14, 6);
  EXPECT_EQ(CursorAt(), std::make_pair(10, 5));
  ConsoleWrite("abcdefghijklm");
  // abcde / fghij, then klm scrolled fghij up: rows read fghij / klm
  EXPECT_EQ(Row(5).substr(9, 5), "fghij");
  EXPECT_EQ(Row(6).substr(9, 5), "klm  ");
  EXPECT_EQ(CursorAt(), std::make_pair(13, 6));
  // Counted from the window's corner: 13 - 10 + 1 = 4 and 6 - 5 + 1 = 2.
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(Row(4), std::string(80, '#'));
  EXPECT_EQ(Row(7), std::string(80, '#'));
  EXPECT_EQ(Row(5).substr(0, 9), std::string(9, ' '));
  EXPECT_EQ(Row(5).substr(14), std::string(66, ' '));
  ConsoleWrite(pc::Cr);
  ConsoleWrite(pc::Bs);
  EXPECT_EQ(CursorAt(), std::make_pair(10, 6)) << "BS never goes left of the window";
}

TEST_F(ConsoleTest, InvalidWindowAndPositionsOutsideItAreIgnored) {
  Window(1, 1, 80, 24);
  GotoXY(5, 6);
  // The three bad windows have a column 0, a right edge past 80 and a left edge beyond the right
  // one; each must leave both window and cursor alone.
  Window(0, 1, 80, 24);
  Window(1, 1, 81, 24);
  Window(10, 5, 9, 8);
  EXPECT_EQ(pc::ConsoleWindow(), (pc::TextWindow{1, 1, 80, 24}));
  EXPECT_EQ(CursorAt(), std::make_pair(5, 6));
  GotoXY(1, 25);
  GotoXY(81, 1);
  GotoXY(0, 3);
  EXPECT_EQ(CursorAt(), std::make_pair(5, 6));
  GotoXY(80, 24);
  EXPECT_EQ(CursorAt(), std::make_pair(80, 24));
}

// The write pulls the cursor up to the window's last row and keeps its column: 3,25 becomes 3,24.
TEST_F(ConsoleTest, CursorLeftOnTheStatusRowWritesInsideTheWindow) {
  TerminalLayout();
  const std::string status = Row(25);
  Place(3, 25);
  ConsoleWrite('q');
  EXPECT_EQ(Row(25), status);
  EXPECT_EQ(Visible().At(3, 24).Char, 'q');
}

TEST_F(ConsoleTest, FailedWriteIsReportedOnceAndLeavesTheScreen) {
  TerminalLayout();
  EXPECT_EQ(ConsoleIoResult(), 0);
  // Makes just the next write fail with this result. Reading ConsoleIoResult clears it, so the
  // second read gives 0 and the following write goes through.
  pc::FailNextConsoleWrite(101);
  ConsoleWrite('x');
  EXPECT_EQ(Visible().At(1, 1).Char, ' ');
  EXPECT_EQ(CursorAt(), std::make_pair(1, 1));
  EXPECT_EQ(ConsoleIoResult(), 101);
  EXPECT_EQ(ConsoleIoResult(), 0);
  ConsoleWrite('x');
  EXPECT_EQ(ConsoleIoResult(), 0);
  EXPECT_EQ(Visible().At(1, 1).Char, 'x');
}

TEST_F(ConsoleTest, OutputChangesTheVisibleScreenEvenWithASavedScreenSelected) {
  TerminalLayout();
  pc::ScreenPage saved;
  pc::SetTargetPage(&saved);
  const uint64_t version = pc::VisibleVersion();
  ConsoleWrite('v');
  // The target must be set back before saved goes out of scope, or the pointer would outlive the
  // page.
  pc::SetTargetPage(nullptr);
  EXPECT_EQ(Visible().At(1, 1).Char, 'v');
  EXPECT_EQ(saved.At(1, 1).Char, ' ');
  EXPECT_GT(pc::VisibleVersion(), version);
}

}  // namespace
