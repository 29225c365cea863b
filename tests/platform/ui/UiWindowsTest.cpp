/*
 * Checks windows that grow open and close again, and saved screens that are drawn on out of sight
 * and then revealed. The tests lay a pattern on the visible screen, keep a copy and compare later
 * states with it; PageDifference returns an empty string for equal pages. Animations are observed
 * through OnDelay, whose callback runs at each delay and sees the screen as it stands at that
 * step. ScrSelect sends the drawing calls to a saved screen until ScrSelectVisible, so the order
 * of these calls decides which page is changed.
 */
#include "platform/ui/UiWindows.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Machine.h"
#include "platform/ui/UiDraw.h"
#include "tests/support/UiFixture.h"

namespace {

using pc::Attribute;
using pc::Cell;
using pc::Visible;
using testsupport::PageDifference;

class UiWindows : public testsupport::UiTest {};

// What the screen looks like with a plain box drawn on it: the end state of
// a growing window.
pc::ScreenPage WithBox(const pc::ScreenPage& page, int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg,
                       uint8_t style) {
  // Draws on a copy, so the page passed in stays as it is.
  pc::ScreenPage result = page;
  pc::draw::Box(result, x1, y1, x2, y2, Attribute(fg, bg), style);
  return result;
}

TEST_F(UiWindows, GrowingWindowEndsAsTheFullBox) {
  testsupport::FillPattern();
  // Must be worked out before the window opens, as it starts from the visible screen of this
  // moment.
  const pc::ScreenPage expected = WithBox(Visible(), 21, 8, 55, 15, 0, 2, 1);
  WinOpenGrowing(21, 8, 55, 15, 0, 2, 1);
  EXPECT_EQ(PageDifference(expected, Visible()), "");
}

TEST_F(UiWindows, GrowingWindowStartsSmallAroundTheCentreAndServesTheMachineBetweenSteps) {
  testsupport::FillPattern();
  const pc::ScreenPage before = Visible();
  struct Step {
    bool cornerDrawn;
    bool centreDrawn;
    uint64_t boundaries;
  };
  std::vector<Step> steps;
  OnDelay([&](uint32_t) {
    // Samples two cells: the top left corner of the final window, and its centre, (21 + 55) / 2 =
    // 38 and (8 + 15) / 2 = 11 rounded down.
    steps.push_back({Visible().At(21, 8) != before.At(21, 8), Visible().At(38, 11) != before.At(38, 11),
                     pc::TheMachine().BoundaryCount()});
  });
  WinOpenGrowing(21, 8, 55, 15, 0, 2, 1);
  // Stops the test here if there are too few steps, since front() and back() below need a filled
  // list.
  ASSERT_GE(steps.size(), 2u) << "the window should grow in several steps";
  EXPECT_TRUE(steps.front().centreDrawn);
  EXPECT_FALSE(steps.front().cornerDrawn) << "the first step is smaller than the window";
  EXPECT_FALSE(steps.back().cornerDrawn) << "the full size comes only with the last step";
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_GT(steps[i].boundaries, steps[i - 1].boundaries) << "each delay is a boundary";
  }
  for (uint32_t ms : Delays()) EXPECT_EQ(ms, pc::GrowStepMs);
}

TEST_F(UiWindows, CloseBringsBackCellsAndCursorOfNestedWindows) {
  testsupport::FillPattern(12, 3, 0x20, 7);  // hidden cursor
  const pc::ScreenPage first = Visible();
  WinOpenGrowing(10, 5, 40, 12, 0, 2, 1);
  // Moves the cursor while the first window is open, so closing the second must bring back this
  // cursor and not the one from the start.
  Visible().Cursor = pc::CursorState{30, 10, 6, 7};
  ScrWrite(12, 6, 15, 2, "inside the first window");
  const pc::ScreenPage second = Visible();
  // Both windows share columns 30-40 of rows 9-12. The second therefore covers part of the first,
  // and the cells come back correctly only if the newest window closes first.
  WinOpenGrowing(30, 9, 70, 20, 15, 4, 2);  // overlaps the first
  Visible().Cursor = pc::CursorState{1, 1, 0, 7};
  EXPECT_EQ(pc::OpenWindowCount(), 2);

  WinClose();
  EXPECT_EQ(PageDifference(second, Visible()), "");
  WinClose();
  EXPECT_EQ(PageDifference(first, Visible()), "");
  EXPECT_EQ(pc::OpenWindowCount(), 0);
  WinClose();  // nothing left to close
  EXPECT_EQ(PageDifference(first, Visible()), "");
}

TEST_F(UiWindows, WindowOnASavedScreenLeavesTheVisibleScreenAlone) {
  testsupport::FillPattern();
  const pc::ScreenPage visibleBefore = Visible();
  ScrCreate(3, 25);
  ScrSelect(3);
  WinOpenGrowing(5, 5, 15, 10, 0, 7, 1);
  ScrSelectVisible();
  EXPECT_EQ(PageDifference(visibleBefore, Visible()), "");
  EXPECT_EQ(pc::FindSavedScreen(3)->Page.At(5, 5).Char, 0xDA);
  // The visible screen is selected by now, yet the window closes on saved screen 3: a window stays
  // tied to the page it was opened on.
  WinClose();
  EXPECT_EQ(pc::FindSavedScreen(3)->Page.At(5, 5), Cell{}) << "the saved screen's own cells come back";
}

TEST_F(UiWindows, SaveAndRestoreTheWholeScreenWithTheCursor) {
  testsupport::FillPattern(33, 17, 0x20, 7);
  const pc::ScreenPage before = Visible();
  ScrSave(1);
  ScrBox(1, 1, 80, 25, 0, 3, 4);
  // The cursor is changed along with the cells, so the restore has to bring back both.
  Visible().Cursor = pc::CursorState{1, 25, 6, 7};
  ScrRestore(1);
  EXPECT_EQ(PageDifference(before, Visible()), "");
}

TEST_F(UiWindows, CreatedScreenTakesTheWritesUntilTheVisibleScreenIsSelectedAgain) {
  testsupport::FillPattern();
  const pc::ScreenPage before = Visible();
  ScrCreate(2, 25);
  ScrSelect(2);
  ScrWrite(1, 1, 15, 0, "panel");
  ScrSelectVisible();
  ScrWrite(1, 2, 15, 0, "seen");
  const pc::ScreenPage& panel = pc::FindSavedScreen(2)->Page;
  EXPECT_EQ(std::string(pc::RowText(panel, 1)).substr(0, 5), "panel");
  EXPECT_EQ(panel.At(1, 2), Cell{}) << "a created screen starts blank";
  EXPECT_EQ(std::string(pc::RowText(Visible(), 2)).substr(0, 4), "seen");
  EXPECT_EQ(Visible().At(1, 1), before.At(1, 1));
}

TEST_F(UiWindows, NumbersOutsideTheSavedScreensAreIgnored) {
  testsupport::FillPattern();
  const pc::ScreenPage before = Visible();
  // Saved screens count from 1, so these are the two numbers below the range and the first one
  // above it.
  for (int n : {0, -1, pc::SavedScreenCount + 1}) {
    ScrSave(n);
    ScrCreate(n, 25);
    ScrSelect(n);
    ScrWrite(1, 1, 0, 0, "x");  // still the visible screen
    ScrRestore(n);
    ScrReveal(n, 0);
    // Takes back the "x" just written, so that the comparison at the end shows only what the
    // ignored calls might have changed.
    Visible().At(1, 1) = before.At(1, 1);
  }
  EXPECT_EQ(PageDifference(before, Visible()), "");
}

// A saved screen unlike the pattern, with a cursor of its own.
void MakePanel(int n) {
  ScrCreate(n, 25);
  ScrSelect(n);
  for (int y = 1; y <= pc::ScreenRows; ++y) {
    for (int x = 1; x <= pc::ScreenColumns; ++x) {
      // The letter moves on by one with each column and each row, so a picture shifted by a single
      // row or column does not match.
      pc::TargetPage().At(x, y) = Cell{static_cast<uint8_t>('a' + (x + y) % 26), Attribute(0, 3)};
    }
  }
  pc::TargetPage().Cursor = pc::CursorState{50, 20, 0x20, 7};
  ScrSelectVisible();
}

TEST_F(UiWindows, RevealRisingFromTheBottomMovesTheScreenUpARowEvery50Ms) {
  testsupport::FillPattern();
  const pc::ScreenPage before = Visible();
  MakePanel(1);
  const pc::ScreenPage panel = pc::FindSavedScreen(1)->Page;
  int step = 0;
  OnDelay([&](uint32_t) {
    ++step;  // the panel's first `step` rows are on the bottom rows
    for (int y = 1; y <= pc::ScreenRows; ++y) {
      // Gives the panel row expected on screen row y. At step 3, rows 23-25 give 1-3 and must show
      // the panel; row 22 gives 0 and must still show the old screen.
      const int from = y - (pc::ScreenRows - step);
      // Takes every thirteenth column as a sample, while all rows are checked.
      for (int x = 1; x <= pc::ScreenColumns; x += 13) {
        const Cell expected = from >= 1 ? panel.At(x, from) : before.At(x, y);
        ASSERT_EQ(Visible().At(x, y), expected) << "step " << step << " cell " << x << "," << y;
      }
    }
  });
  ScrReveal(1, 0);
  // One delay for each of the rows; the count also proves that the checks in the callback ran.
  EXPECT_EQ(Delays(), std::vector<uint32_t>(pc::ScreenRows, pc::RevealRowMs));
  EXPECT_EQ(PageDifference(panel, Visible()), "") << "the saved screen and its cursor end up visible";
}

TEST_F(UiWindows, RevealFromTheRightSlidesInColumnByColumn) {
  testsupport::FillPattern();
  const pc::ScreenPage before = Visible();
  MakePanel(2);
  const pc::ScreenPage panel = pc::FindSavedScreen(2)->Page;
  int step = 0;
  OnDelay([&](uint32_t) {
    ++step;  // the panel's first `step` columns are on the right
    for (int x = 1; x <= pc::ScreenColumns; ++x) {
      // The same reckoning sideways: at step 5, columns 76-80 give 1-5 and show the first five
      // panel columns.
      const int from = x - (pc::ScreenColumns - step);
      for (int y = 1; y <= pc::ScreenRows; y += 6) {
        const Cell expected = from >= 1 ? panel.At(from, y) : before.At(x, y);
        ASSERT_EQ(Visible().At(x, y), expected) << "step " << step << " cell " << x << "," << y;
      }
    }
  });
  ScrReveal(2, 2);
  // Without this count, a reveal that made no delays would pass, because the cell checks sit in
  // the callback.
  EXPECT_EQ(step, pc::ScreenColumns);
  EXPECT_EQ(PageDifference(panel, Visible()), "");
}

TEST_F(UiWindows, PanelRoundTripLeavesTheScreenAsBefore) {
  // Draw out of sight, save the visible screen, reveal the panel, reveal
  // the saved screen again.
  testsupport::FillPattern(4, 24, 0x20, 7);
  const pc::ScreenPage before = Visible();
  ScrCreate(2, 25);
  ScrSelect(2);
  ScrBox(1, 1, 80, 25, 0, 3, 4);
  ScrWriteCentred(2, 0, 2, "HEADING");
  ScrSelectVisible();
  // Saving must follow the return to the visible screen, so that screen 1 receives the pattern and
  // not the panel.
  ScrSave(1);
  ScrReveal(2, 2);
  // Seven characters centred in 80 columns leave 73, so 36 cells come before the heading.
  EXPECT_EQ(std::string(pc::RowText(Visible(), 2)).substr(36, 7), "HEADING");
  ScrReveal(1, 0);
  EXPECT_EQ(PageDifference(before, Visible()), "");
}

TEST_F(UiWindows, ScreenOfFewerLinesRevealsOnlyItsLines) {
  testsupport::FillPattern();
  const pc::ScreenPage before = Visible();
  ScrCreate(4, 10);
  // With 10 lines created, row 10 is the last one replaced and row 11 keeps the pattern; there is
  // one delay for each line.
  ScrReveal(4, 1);
  EXPECT_EQ(Visible().At(5, 10), Cell{});
  EXPECT_EQ(Visible().At(5, 11), before.At(5, 11));
  EXPECT_EQ(Delays().size(), 10u);
}

}  // namespace
