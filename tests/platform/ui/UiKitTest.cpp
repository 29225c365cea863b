/*
 * Calls the screen-writing and cursor routines and reads cells, attributes and the cursor back
 * from the pages. Cell writes go to the page chosen with pc::SetTargetPage, while the cursor
 * routines act on the visible screen, so some tests check the two apart. Positions count from 1,
 * and calls that reach off the screen are checked for what they must leave untouched. The last
 * test requires a rise of the visible version after each routine, which is how the renderer learns
 * of a change.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/console/Console.h"
#include "platform/console/Screen.h"
#include "platform/ui/UiKit.h"
#include "tests/support/MachineFixture.h"

namespace {

using pc::Cell;
using pc::Visible;

class UiKitTest : public testsupport::MachineTest {
 protected:
  // ConsoleInit runs last, on a screen and console already reset. The tests build on that start:
  // untouched cells are expected blank in colour 7 on 0.
  void SetUp() override {
    MachineTest::SetUp();
    pc::ResetScreen();
    pc::ResetConsole();
    ConsoleInit();
  }
  static std::string Row(const pc::ScreenPage& page, int y) { return pc::RowText(page, y); }
};

TEST_F(UiKitTest, ClearAreaFillsExactlyTheRectangle) {
  ScrClearArea(1, 1, 80, 25, 7, 0);
  ScrWriteText(1, 1, std::string(80, 'o'));
  for (int y = 2; y <= 6; ++y) ScrWriteText(1, y, std::string(80, 'o'));
  ScrClearArea(3, 2, 5, 4, 14, 1);
  const uint8_t inside = pc::Attribute(14, 1);
  for (int y = 1; y <= 6; ++y) {
    // The loop takes in a margin round the rectangle 3-5 by 2-4, so an edge that is one cell off
    // fails here. Both corners belong to the cleared area.
    for (int x = 1; x <= 8; ++x) {
      const bool in = x >= 3 && x <= 5 && y >= 2 && y <= 4;
      EXPECT_EQ(Visible().At(x, y), in ? (Cell{' ', inside}) : (Cell{'o', pc::Attribute(7, 0)}))
          << x << "," << y;
    }
  }
}

TEST_F(UiKitTest, ClearAreaBeyondTheScreenClearsOnlyTheScreenPart) {
  const pc::CursorState cursor = Visible().Cursor;
  // Clipping turns this into columns 1-80 of rows 20-25; row 19 below is the nearest row that must
  // keep its colours.
  ScrClearArea(-5, 20, 200, 40, 15, 4);
  EXPECT_EQ(Visible().At(1, 20), (Cell{' ', pc::Attribute(15, 4)}));
  EXPECT_EQ(Visible().At(80, 25), (Cell{' ', pc::Attribute(15, 4)}));
  EXPECT_EQ(Visible().At(80, 19), (Cell{' ', pc::Attribute(7, 0)}));
  EXPECT_EQ(Visible().Cursor, cursor);
}

TEST_F(UiKitTest, ClearRowIsAll80ColumnsOfOneRow) {
  ScrClearRow(25, 9, 7);
  // Foreground 9 sits in the low half of the attribute and background 7 in the high half, giving
  // 0x79.
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(Visible().At(x, 25).Attr, 0x79);
  EXPECT_EQ(Visible().At(80, 24).Attr, pc::Attribute(7, 0));
}

TEST_F(UiKitTest, WriteTextKeepsTheColoursOfEachCell) {
  ScrClearRow(25, 9, 7);
  // Column 66 falls under the second character of the text, so a write that also set colours would
  // undo this change.
  Visible().At(66, 25).Attr = pc::Attribute(4, 0);
  ScrWriteText(65, 25, "F10 FOR MENU");
  EXPECT_EQ(Row(Visible(), 25).substr(64, 12), "F10 FOR MENU");
  EXPECT_EQ(Visible().At(65, 25).Attr, 0x79);
  EXPECT_EQ(Visible().At(66, 25).Attr, pc::Attribute(4, 0));
  EXPECT_EQ(Visible().At(76, 25).Attr, 0x79);
}

TEST_F(UiKitTest, WriteTextRunsOnIntoTheNextRowButNeverPastTheBuffer) {
  // Only columns 78-80 are left in row 3, so "abc" fits there and "de" lands in columns 1-2 of row
  // 4.
  ScrWriteText(78, 3, "abcde");
  EXPECT_EQ(Row(Visible(), 3).substr(77), "abc");
  EXPECT_EQ(Row(Visible(), 4).substr(0, 2), "de");
  const pc::CursorState cursor = Visible().Cursor;
  ScrWriteText(78, 25, "abcdefgh");
  ScrWriteText(1, 26, "zz");
  ScrWriteText(-1, 1, "xyz");  // two cells before the buffer, then column 1
  EXPECT_EQ(Visible().At(1, 1).Char, 'z');
  EXPECT_EQ(Row(Visible(), 25).substr(77), "abc");
  EXPECT_EQ(Visible().Cursor, cursor) << "the cursor state after the cells is not written";
}

TEST_F(UiKitTest, WritesGoToTheSelectedPageAndCursorOpsToTheVisibleScreen) {
  pc::ScreenPage saved;
  pc::SetTargetPage(&saved);
  ScrClearRow(2, 15, 1);
  ScrWriteText(1, 2, "saved");
  CurPlace(9, 9);
  // The target points at a local page, so it must be cleared before the test returns.
  pc::SetTargetPage(nullptr);
  EXPECT_EQ(Row(saved, 2).substr(0, 5), "saved");
  EXPECT_EQ(saved.At(1, 2).Attr, pc::Attribute(15, 1));
  EXPECT_EQ(Row(Visible(), 2), std::string(80, ' '));
  EXPECT_EQ(Visible().Cursor.X, 9);
  EXPECT_EQ(saved.Cursor.X, 1);
}

TEST_F(UiKitTest, NumTextIsPlainDecimal) {
  struct Case {
    int32_t n;
    const char* text;
  };
  // INT32_MIN has no positive counterpart in 32 bits, so a conversion that simply negates first
  // would overflow.
  const Case cases[] = {{0, "0"},
                        {2400, "2400"},
                        {19200, "19200"},
                        {-1, "-1"},
                        {INT32_MAX, "2147483647"},
                        {INT32_MIN, "-2147483648"}};
  for (const Case& c : cases) EXPECT_EQ(NumText(c.n), c.text);
}

TEST_F(UiKitTest, CursorReadHideNormalAndPlace) {
  CurPlace(12, 25);
  CurHide();
  uint8_t x = 0, y = 0, top = 0, bottom = 0;
  CurRead(x, y, top, bottom);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 25);
  EXPECT_TRUE(Visible().Cursor.Hidden());
  // Hiding sets a bit in the top scan line and leaves the position alone.
  EXPECT_TRUE(top & pc::CursorHiddenBit);
  CurNormal();
  CurRead(x, y, top, bottom);
  EXPECT_EQ(top, 6);
  EXPECT_EQ(bottom, 7);
  EXPECT_FALSE(Visible().Cursor.Hidden());
  // Each call is one step off the screen and is ignored whole, not clamped: even the valid row 1
  // of the first call is not taken over.
  CurPlace(81, 1);
  CurPlace(0, 1);
  CurPlace(1, 26);
  EXPECT_EQ(Visible().Cursor.X, 12);
  EXPECT_EQ(Visible().Cursor.Y, 25);
}

TEST_F(UiKitTest, CurGotoIsRelativeToTheConsoleWindow) {
  Window(1, 1, 80, 24);
  CurPlace(40, 25);
  CurGoto(1, 1);
  EXPECT_EQ(Visible().Cursor.X, 1);
  EXPECT_EQ(Visible().Cursor.Y, 1);
  Window(11, 6, 30, 10);
  // Window column 2 is 11 + 2 - 1 = 12 on the screen, and window row 3 is 6 + 3 - 1 = 8.
  CurGoto(2, 3);
  EXPECT_EQ(Visible().Cursor.X, 12);
  EXPECT_EQ(Visible().Cursor.Y, 8);
  CurGoto(21, 1);  // outside the 20-column window
  EXPECT_EQ(Visible().Cursor.X, 12);
}

TEST_F(UiKitTest, EveryWriteToTheVisibleScreenTellsTheRenderer) {
  struct Case {
    const char* name;
    void (*op)();
  };
  const Case cases[] = {
      {"ScrClearArea", [] { ScrClearArea(1, 1, 2, 2, 1, 2); }},
      {"ScrClearRow", [] { ScrClearRow(3, 1, 2); }},
      {"ScrWriteText", [] { ScrWriteText(1, 1, "x"); }},
      {"CurHide", [] { CurHide(); }},
      {"CurNormal", [] { CurNormal(); }},
      {"CurPlace", [] { CurPlace(5, 5); }},
      {"CurGoto", [] { CurGoto(6, 6); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The version is read afresh for each case, because earlier cases have raised it already.
    const uint64_t before = pc::VisibleVersion();
    c.op();
    EXPECT_GT(pc::VisibleVersion(), before);
  }
}

}  // namespace
