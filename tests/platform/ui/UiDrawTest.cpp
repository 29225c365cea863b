/*
 * Draws text and boxes and compares the resulting cells, character and attribute together. Tests
 * that care about the surroundings first fill the page with a pattern and keep a copy, against
 * which ExpectUntouchedOutside checks every cell beyond the drawn rectangle. Columns come before
 * rows in the cell coordinates and both start at 1, while RowText is indexed from 0.
 */
#include "platform/ui/UiDraw.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/UiFixture.h"

namespace {

using pc::Attribute;
using pc::Cell;
using pc::Visible;

class UiDraw : public testsupport::UiTest {};

// Every cell outside the rectangle is as it was in `before`.
void ExpectUntouchedOutside(const pc::ScreenPage& before, int x1, int y1, int x2, int y2) {
  for (int y = 1; y <= pc::ScreenRows; ++y) {
    for (int x = 1; x <= pc::ScreenColumns; ++x) {
      if (x >= x1 && x <= x2 && y >= y1 && y <= y2) continue;
      ASSERT_EQ(Visible().At(x, y), before.At(x, y)) << "cell " << x << "," << y << " changed";
    }
  }
}

TEST_F(UiDraw, WriteSetsCharactersAndColourAndNothingElse) {
  testsupport::FillPattern();
  const pc::ScreenPage before = Visible();
  ScrWrite(10, 5, 14, 1, "Hello");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Visible().At(10 + i, 5), (Cell{static_cast<uint8_t>("Hello"[i]), Attribute(14, 1)}));
  }
  ExpectUntouchedOutside(before, 10, 5, 14, 5);
  // Writing text must not move the cursor or change its shape.
  EXPECT_EQ(Visible().Cursor, before.Cursor);
}

TEST_F(UiDraw, WriteRunsOnIntoTheNextRowAndStopsAtTheEndOfTheBuffer) {
  // Columns 78 to 80 take "abc" and the rest goes on at column 1 of row 4; the blank after "de"
  // shows that nothing more was written.
  ScrWrite(78, 3, 7, 0, "abcde");
  EXPECT_EQ(std::string(pc::RowText(Visible(), 3)).substr(77), "abc");
  EXPECT_EQ(std::string(pc::RowText(Visible(), 4)).substr(0, 3), "de ");

  testsupport::FillPattern();
  const pc::ScreenPage before = Visible();
  // Only two cells remain before the end of the page, so 'y' and 'z' are dropped and must not wrap
  // round to the top.
  ScrWrite(79, 25, 15, 4, "wxyz");
  EXPECT_EQ(Visible().At(79, 25), (Cell{'w', Attribute(15, 4)}));
  EXPECT_EQ(Visible().At(80, 25), (Cell{'x', Attribute(15, 4)}));
  ExpectUntouchedOutside(before, 79, 25, 80, 25);
}

TEST_F(UiDraw, WriteBeforeTheFirstCellKeepsOnlyWhatFallsInside) {
  // 'a' and 'b' fall on columns -1 and 0 and are lost, which leaves 'c' in column 1.
  ScrWrite(-1, 1, 7, 0, "abcd");  // two cells before column 1 of row 1
  EXPECT_EQ(std::string(pc::RowText(Visible(), 1)).substr(0, 3), "cd ");
}

TEST_F(UiDraw, CentredTextStartsAtColumnFortyLessHalfItsLength) {
  struct Case {
    std::string text;
    int firstColumn;
  };
  // Half the length is rounded down: 18 characters give 40 - 9 = 31, three give 40 - 1 = 39, and
  // one gives 40 - 0 = 40.
  const Case cases[] = {{"INTRODUCING CORVAN", 31}, {"abc", 39}, {"x", 40}, {"", 40}};
  for (const Case& c : cases) {
    // Text from the case before would otherwise be found as the first non-blank in the row.
    pc::ResetScreen();
    ScrWriteCentred(13, 0, 2, c.text);
    const std::string row = pc::RowText(Visible(), 13);
    // An empty text must leave the row blank, so no column is found.
    EXPECT_EQ(row.find_first_not_of(' '), c.text.empty() ? std::string::npos : size_t(c.firstColumn - 1))
        << c.text;
    if (!c.text.empty()) {
      EXPECT_EQ(Visible().At(c.firstColumn, 13).Attr, Attribute(0, 2));
    }
  }
}

TEST_F(UiDraw, BoxStylesUseTheirLineCharacters) {
  struct Case {
    uint8_t style;
    uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
  };
  const Case cases[] = {
      {1, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},  // single
      {2, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},  // double
      {3, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},  // double sides, single top and bottom
      {4, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},  // single sides, double top and bottom
  };
  for (const Case& c : cases) {
    testsupport::FillPattern();
    const pc::ScreenPage before = Visible();
    ScrBox(5, 3, 20, 8, 0, 3, c.style);
    const uint8_t a = Attribute(0, 3);
    SCOPED_TRACE(testing::Message() << "style " << int(c.style));
    EXPECT_EQ(Visible().At(5, 3), (Cell{c.topLeft, a}));
    EXPECT_EQ(Visible().At(20, 3), (Cell{c.topRight, a}));
    EXPECT_EQ(Visible().At(5, 8), (Cell{c.bottomLeft, a}));
    EXPECT_EQ(Visible().At(20, 8), (Cell{c.bottomRight, a}));
    // The corners have their own characters, so the sides run from one cell after the first corner
    // to one before the last.
    for (int x = 6; x <= 19; ++x) {
      EXPECT_EQ(Visible().At(x, 3), (Cell{c.horizontal, a}));
      EXPECT_EQ(Visible().At(x, 8), (Cell{c.horizontal, a}));
    }
    for (int y = 4; y <= 7; ++y) {
      EXPECT_EQ(Visible().At(5, y), (Cell{c.vertical, a}));
      EXPECT_EQ(Visible().At(20, y), (Cell{c.vertical, a}));
      // The inside is cleared to blanks in the box's colours, so nothing of the pattern may show
      // through.
      for (int x = 6; x <= 19; ++x) ASSERT_EQ(Visible().At(x, y), (Cell{' ', a})) << x << "," << y;
    }
    ExpectUntouchedOutside(before, 5, 3, 20, 8);
  }
}

TEST_F(UiDraw, BoxWithoutFrameStyleOnlyClears) {
  // The values on either side of the four styles, and the largest one. Without a frame the edge
  // cells are cleared too, so the loops cover the full rectangle.
  for (uint8_t style : {uint8_t{0}, uint8_t{5}, uint8_t{255}}) {
    testsupport::FillPattern();
    ScrBox(2, 2, 4, 4, 15, 1, style);
    for (int y = 2; y <= 4; ++y) {
      for (int x = 2; x <= 4; ++x) EXPECT_EQ(Visible().At(x, y), (Cell{' ', Attribute(15, 1)})) << int(style);
    }
  }
}

TEST_F(UiDraw, WholeScreenBoxAndBoxesHangingOffTheScreen) {
  ScrBox(1, 1, 80, 25, 0, 3, 4);
  EXPECT_EQ(Visible().At(1, 1).Char, 0xD5);
  EXPECT_EQ(Visible().At(80, 25).Char, 0xBE);
  EXPECT_EQ(Visible().At(40, 13), (Cell{' ', Attribute(0, 3)}));

  ScrBox(75, 20, 90, 30, 7, 1, 1);  // clipped at the right and bottom edges
  EXPECT_EQ(Visible().At(75, 20).Char, 0xDA);
  // The right side and the bottom would lie beyond the page, so the edge cells are not corners:
  // column 80 of row 20 is still part of the top line, and column 80 of row 25 is inside.
  EXPECT_EQ(Visible().At(80, 20).Char, 0xC4);
  EXPECT_EQ(Visible().At(75, 25).Char, 0xB3);
  EXPECT_EQ(Visible().At(80, 25), (Cell{' ', Attribute(7, 1)}));
}

TEST_F(UiDraw, WritesGoToTheTargetPage) {
  pc::ScreenPage other;
  const pc::ScreenPage before = Visible();
  // Text and boxes both have to follow the target page, so each is drawn once while it is set.
  pc::SetTargetPage(&other);
  ScrWrite(1, 1, 15, 0, "off");
  ScrBox(10, 10, 12, 12, 0, 7, 2);
  pc::SetTargetPage(nullptr);
  // The visible page must be just as it was before the two calls.
  EXPECT_EQ(testsupport::PageDifference(before, Visible()), "");
  EXPECT_EQ(other.At(1, 1), (Cell{'o', Attribute(15, 0)}));
  EXPECT_EQ(other.At(10, 10).Char, 0xC9);
}

}  // namespace
