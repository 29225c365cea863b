#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/host/RendererModel.h"

namespace {

using pc::ColourDepth;
using pc::FramePacer;

TEST(RendererModel, PcColoursBecomeHostColours) {
  struct Case {
    uint8_t pc;
    int16_t host;
  };
  // ANSI order: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white.
  const Case cases[] = {{0, 0}, {1, 4},  {2, 2},   {3, 6},   {4, 1},  {5, 5},   {6, 3},   {7, 7},
                        {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15}};
  for (const Case& c : cases) EXPECT_EQ(pc::HostColour(c.pc), c.host) << int(c.pc);
}

TEST(RendererModel, DepthFollowsTheHostsColoursAndPairs) {
  EXPECT_EQ(pc::ChooseDepth(256, 65536), ColourDepth::Sixteen);
  EXPECT_EQ(pc::ChooseDepth(16, 256), ColourDepth::Sixteen);
  EXPECT_EQ(pc::ChooseDepth(16, 64), ColourDepth::Eight);
  EXPECT_EQ(pc::ChooseDepth(8, 64), ColourDepth::Eight);
  EXPECT_EQ(pc::ChooseDepth(8, 63), ColourDepth::Mono);
  EXPECT_EQ(pc::ChooseDepth(0, 0), ColourDepth::Mono);
}

// Every attribute gets a pair within the set-up range whose colours are
// exactly its own (after the depth's reductions), and different colours
// never share a pair.
TEST(RendererModel, EveryAttributeShowsItsOwnColours) {
  for (ColourDepth depth : {ColourDepth::Sixteen, ColourDepth::Eight}) {
    std::set<std::pair<int, int>> seen[256];
    for (int attr = 0; attr < 256; ++attr) {
      const pc::HostStyle style = pc::StyleFor(static_cast<uint8_t>(attr), depth);
      const int fg = attr & 0x0F;
      const int bg = (attr >> 4) & 0x07;
      const int shownFg = depth == ColourDepth::Sixteen ? fg : (fg & 7);
      ASSERT_GE(style.Pair, 0);
      ASSERT_LT(style.Pair, pc::PairCount(depth));
      const pc::PairColours colours = style.Pair == 0 ? pc::PairColours{7, 0}  // host default
                                                      : pc::ColoursOfPair(style.Pair, depth);
      EXPECT_EQ(colours.Fg, pc::HostColour(static_cast<uint8_t>(shownFg))) << attr;
      EXPECT_EQ(colours.Bg, pc::HostColour(static_cast<uint8_t>(bg))) << attr;
      EXPECT_EQ(style.Bold, depth == ColourDepth::Eight && fg >= 8) << attr;
      EXPECT_EQ(style.Blink, attr >= 0x80) << attr;
      seen[style.Pair].insert({shownFg, bg});
    }
    for (const auto& colours : seen) EXPECT_LE(colours.size(), 1u);
  }
}

TEST(RendererModel, NamedAttributes) {
  EXPECT_EQ(pc::StyleFor(0x07, ColourDepth::Sixteen), pc::HostStyle{});
  EXPECT_EQ(pc::StyleFor(0x79, ColourDepth::Sixteen).Pair, 7 * 16 + 9);
  EXPECT_EQ(pc::StyleFor(0x0F, ColourDepth::Eight), (pc::HostStyle{0, true, false, false}));
  EXPECT_EQ(pc::StyleFor(0x79, ColourDepth::Mono), (pc::HostStyle{0, true, false, true}));
  EXPECT_EQ(pc::StyleFor(0x07, ColourDepth::Mono), pc::HostStyle{});
  EXPECT_EQ(pc::StyleFor(0x0F, ColourDepth::Mono), (pc::HostStyle{0, true, false, false}));
}

TEST(RendererModel, CursorShapes) {
  EXPECT_EQ(pc::CursorShape(pc::CursorState{}), pc::HostCursor::Normal);
  EXPECT_EQ(pc::CursorShape(pc::CursorState{1, 1, pc::CursorHiddenBit, 0}), pc::HostCursor::Hidden);
  EXPECT_EQ(pc::CursorShape(pc::CursorState{1, 1, 0, 7}), pc::HostCursor::Block);
}

TEST(RendererModel, DiffSendsOnlyChangedCellsOncePerChange) {
  pc::FrameDiff diff;
  pc::ScreenPage page;
  std::vector<pc::ChangedRun> runs;
  diff.Diff(page, runs);
  ASSERT_EQ(runs.size(), 25u) << "the first frame sends everything";
  EXPECT_EQ(runs[24], (pc::ChangedRun{25, 1, 80}));
  diff.Diff(page, runs);
  EXPECT_TRUE(runs.empty());
  page.At(5, 3).Char = 'x';
  page.At(70, 3).Attr = 0x1E;  // a colour alone is a change too
  page.At(80, 25).Char = 'z';
  diff.Diff(page, runs);
  EXPECT_EQ(runs, (std::vector<pc::ChangedRun>{{3, 5, 70}, {25, 80, 80}}));
  diff.Diff(page, runs);
  EXPECT_TRUE(runs.empty());
  diff.Invalidate();
  diff.Diff(page, runs);
  EXPECT_EQ(runs.size(), 25u);
}

// The host's copy of the screen as a frame leaves it: a scroll moves its
// rows (the new ones are unknown until drawn), then the runs are drawn.
struct HostCopy {
  pc::Cell Cells[pc::ScreenRows][pc::ScreenColumns];
  bool Known[pc::ScreenRows][pc::ScreenColumns] = {};

  void Apply(const pc::ScreenPage& page, const pc::ScrolledRows& scroll,
             const std::vector<pc::ChangedRun>& runs) {
    if (scroll.Lines > 0) {
      for (int y = scroll.Top; y <= scroll.Bottom; ++y) {
        const int from = y + scroll.Lines;
        for (int x = 1; x <= pc::ScreenColumns; ++x) {
          const bool inside = from <= scroll.Bottom;
          Known[y - 1][x - 1] = inside && Known[from - 1][x - 1];
          if (inside) Cells[y - 1][x - 1] = Cells[from - 1][x - 1];
        }
      }
    }
    for (const pc::ChangedRun& run : runs) {
      for (int x = run.X1; x <= run.X2; ++x) {
        Cells[run.Y - 1][x - 1] = page.At(x, run.Y);
        Known[run.Y - 1][x - 1] = true;
      }
    }
  }
  bool Shows(const pc::ScreenPage& page) const {
    for (int y = 1; y <= pc::ScreenRows; ++y) {
      for (int x = 1; x <= pc::ScreenColumns; ++x) {
        if (!Known[y - 1][x - 1] || !(Cells[y - 1][x - 1] == page.At(x, y))) return false;
      }
    }
    return true;
  }
};

void WriteRow(pc::ScreenPage& page, int y, const std::string& text) {
  for (int x = 1; x <= pc::ScreenColumns; ++x) {
    page.At(x, y).Char = x <= static_cast<int>(text.size()) ? static_cast<uint8_t>(text[x - 1]) : ' ';
  }
}

// Text that scrolls up in a window of rows is sent as a scroll and the new
// rows only; anything else is sent cell by cell. Whatever the frame, the
// host's copy ends up showing the page.
TEST(RendererModel, RowsThatMovedUpAreSentAsAScroll) {
  struct Case {
    const char* what;
    int top, bottom, lines;  // the page's rows top..bottom move up by lines (0: rewritten)
    int lastScrollRow;
    pc::ScrolledRows scroll;
    std::vector<pc::ChangedRun> runs;
  };
  const Case cases[] = {
      {"a line feed at the bottom of rows 1-24", 1, 24, 1, 25, {1, 24, 1}, {{24, 1, 80}}},
      {"three lines at once", 1, 24, 3, 25, {1, 24, 3}, {{22, 1, 80}, {23, 1, 80}, {24, 1, 80}}},
      {"a window of rows 5-20", 5, 20, 1, 25, {5, 20, 1}, {{20, 1, 80}}},
      {"the whole screen", 1, 25, 1, 25, {1, 25, 1}, {{25, 1, 80}}},
      {"the rows from 24 down stay put", 1, 25, 1, 23, {1, 23, 1},
       {{23, 1, 80}, {24, 6, 6}, {25, 1, 7}}},
      {"two rows are no scroll", 23, 24, 1, 25, {}, {{23, 6, 6}, {24, 1, 7}}},
      {"rewritten rows are no scroll", 3, 12, 0, 25, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::ScreenPage page;
    for (int y = 1; y <= pc::ScreenRows; ++y) WriteRow(page, y, "row " + std::to_string(y));
    pc::FrameDiff diff;
    HostCopy host;
    pc::ScrolledRows scroll;
    std::vector<pc::ChangedRun> runs;
    diff.Diff(page, runs, scroll, c.lastScrollRow);
    EXPECT_EQ(scroll, pc::ScrolledRows{}) << "the first frame sends everything";
    host.Apply(page, scroll, runs);
    ASSERT_TRUE(host.Shows(page));

    for (int y = c.top; y <= c.bottom; ++y) {
      const int from = y + c.lines;
      if (c.lines == 0) {
        WriteRow(page, y, "new " + std::to_string(y) + " text");
      } else {
        WriteRow(page, y, from <= c.bottom ? "row " + std::to_string(from) : "line " + std::to_string(y));
      }
    }
    diff.Diff(page, runs, scroll, c.lastScrollRow);
    EXPECT_EQ(scroll, c.scroll);
    if (c.lines == 0) {
      EXPECT_EQ(runs.size(), static_cast<size_t>(c.bottom - c.top + 1)) << "a run for every row";
    } else {
      EXPECT_EQ(runs, c.runs);
    }
    host.Apply(page, scroll, runs);
    EXPECT_TRUE(host.Shows(page));
    diff.Diff(page, runs, scroll, c.lastScrollRow);
    EXPECT_EQ(scroll, pc::ScrolledRows{});
    EXPECT_TRUE(runs.empty());
  }
}

// A console's text comes in faster than frames: between two frames the
// line being written at the bottom grew and then scrolled up with the
// others. The rows still move as a scroll; only the grown line and the new
// one are drawn. Rows that changed in place are no reason to scroll.
TEST(RendererModel, ScrollFoundWhenTheLastLineGrewMeanwhile) {
  struct Case {
    const char* what;
    bool grown;  // the bottom line of the last frame was completed
    pc::ScrolledRows scroll;
  };
  const Case cases[] = {
      {"all rows moved", false, {1, 24, 1}},
      {"the last frame's bottom line grew", true, {1, 24, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::ScreenPage page;
    for (int y = 1; y <= 23; ++y) WriteRow(page, y, "line " + std::to_string(y) + " of the log");
    WriteRow(page, 24, "line 24 of");
    pc::FrameDiff diff;
    HostCopy host;
    pc::ScrolledRows scroll;
    std::vector<pc::ChangedRun> runs;
    diff.Diff(page, runs, scroll, 25);
    host.Apply(page, scroll, runs);
    for (int y = 1; y <= 23; ++y) WriteRow(page, y, "line " + std::to_string(y + 1) + " of the log");
    if (!c.grown) WriteRow(page, 23, "line 24 of");
    WriteRow(page, 24, "line 25");
    diff.Diff(page, runs, scroll, 25);
    EXPECT_EQ(scroll, c.scroll);
    const std::vector<pc::ChangedRun> drawn = c.grown
                                                  ? std::vector<pc::ChangedRun>{{23, 12, 18}, {24, 1, 80}}
                                                  : std::vector<pc::ChangedRun>{{24, 1, 80}};
    EXPECT_EQ(runs, drawn);
    host.Apply(page, scroll, runs);
    EXPECT_TRUE(host.Shows(page));
  }
  // Blank rows between two changed ones match as well moved as in place:
  // no scroll.
  pc::ScreenPage page;
  WriteRow(page, 1, "A");
  WriteRow(page, 24, "x");
  pc::FrameDiff diff;
  pc::ScrolledRows scroll;
  std::vector<pc::ChangedRun> runs;
  diff.Diff(page, runs, scroll, 25);
  WriteRow(page, 1, "B");
  WriteRow(page, 24, "y");
  diff.Diff(page, runs, scroll, 25);
  EXPECT_EQ(scroll, pc::ScrolledRows{});
  EXPECT_EQ(runs, (std::vector<pc::ChangedRun>{{1, 1, 1}, {24, 1, 1}}));
}

TEST(RendererModel, PacerLimitsFramesAndBells) {
  FramePacer pacer;
  EXPECT_TRUE(pacer.FrameAllowed(0));
  pacer.FrameSent(1000);
  EXPECT_FALSE(pacer.FrameAllowed(1000 + FramePacer::FrameIntervalMs - 1));
  EXPECT_EQ(pacer.FrameDueMs(), 1000 + FramePacer::FrameIntervalMs);
  EXPECT_TRUE(pacer.FrameAllowed(1000 + FramePacer::FrameIntervalMs));
  EXPECT_TRUE(pacer.BellAllowed(5000));
  EXPECT_FALSE(pacer.BellAllowed(5000 + FramePacer::BellIntervalMs - 1));
  EXPECT_TRUE(pacer.BellAllowed(5000 + FramePacer::BellIntervalMs));
}

}  // namespace
