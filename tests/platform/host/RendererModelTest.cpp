#include <gtest/gtest.h>

#include <set>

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
