// The frame writer with real terminfo entries: frames fed to a model of the
// terminal (VtScreen) must leave on it exactly the page, cell by cell, in
// its colours and attributes, with the cursor in place, over many random
// changes (scrolls, attribute changes, text with trailing blanks, the last
// column); and the bytes of a few frames are checked where their size is
// the point (no cursor address where the cursor already is, no attributes
// sent again, a scroll as a scroll).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/host/Cp437.h"
#include "platform/host/FrameWriter.h"
#include "platform/host/RendererModel.h"
#include "platform/host/TerminalStrings.h"
#include "tests/platform/host/ScreenCompare.h"
#include "tests/platform/host/TerminfoEntry.h"
#include "tests/platform/host/VtScreen.h"

namespace {

using pc::ColourDepth;
using pc::ScreenColumns;
using pc::ScreenPage;
using pc::ScreenRows;
using testsupport::Mismatch;
using testsupport::VtScreen;

struct Terminal {
  pc::TerminalStrings Strings;
  ColourDepth Depth = ColourDepth::Mono;
};

Terminal Load(const char* name) {
  Terminal t;
  testsupport::TerminfoEntry entry;
  if (!testsupport::LoadTerminfoEntry(name, entry)) {
    ADD_FAILURE() << "no terminfo entry " << name;
    return t;
  }
  t.Strings = entry.Strings;
  t.Depth = pc::ChooseDepth(entry.Colours, entry.Pairs);
  return t;
}

// The renderer's frame without the platform's text: scroll, changed runs,
// cursor.
struct Harness {
  Harness(Terminal t, testsupport::VtOptions options, bool utf8)
      : depth(t.Depth), vt(options) {
    writer.Start(std::move(t.Strings), depth, utf8);
    writer.SetHostSize(options.Rows, options.Columns);
    writer.ClearScreen();
  }
  void Frame(const ScreenPage& page, const pc::CellMarks* marks = nullptr) {
    pc::ScrolledRows scroll;
    diff.Diff(page, runs, scroll, writer.LastScrollRow(), marks);
    writer.Scroll(scroll);
    for (const pc::ChangedRun& run : runs) writer.Cells(page, run.Y, run.X1, run.X2, true, marks);
    writer.Cursor(page.Cursor.Y, page.Cursor.X, pc::CursorShape(page.Cursor));
    bytes = writer.Bytes();
    vt.Feed(bytes);
    writer.Sent();
  }
  ColourDepth depth;
  pc::FrameWriter writer;
  pc::FrameDiff diff;
  std::vector<pc::ChangedRun> runs;
  VtScreen vt;
  std::string bytes;
};

void WriteText(ScreenPage& page, int x, int y, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size() && x + static_cast<int>(i) <= ScreenColumns; ++i) {
    page.At(x + static_cast<int>(i), y) = {static_cast<uint8_t>(text[i]), attr};
  }
}

// Rows top..bottom up by lines, the new rows blank in attr.
void ScrollPage(ScreenPage& page, int top, int bottom, int lines, uint8_t attr) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = 1; x <= ScreenColumns; ++x) {
      page.At(x, y) = y + lines <= bottom ? page.At(x, y + lines) : pc::Cell{' ', attr};
    }
  }
}

// One random change of the kinds a program makes.
void Change(ScreenPage& page, pc::CellMarks& marks, std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto attr = [&] { return static_cast<uint8_t>(pick(0, 255)); };
  switch (pick(0, 8)) {
    case 0:  // scattered cells, every code and attribute
      for (int i = pick(1, 30); i > 0; --i) {
        page.At(pick(1, ScreenColumns), pick(1, ScreenRows)) = {static_cast<uint8_t>(pick(0, 255)),
                                                                attr()};
      }
      break;
    case 1: {  // a window scrolls and a line comes in
      const int top = pick(1, ScreenRows - 3);
      const int bottom = pick(top + 2, ScreenRows);
      const int lines = pick(1, 3);
      const uint8_t a = attr();
      ScrollPage(page, top, bottom, lines, a);
      WriteText(page, 1, bottom, "line " + std::to_string(pick(0, 99999)), a);
      if (pick(0, 1)) break;
      page.Cursor.X = 1;  // as a console leaves it, where the next scroll starts
      page.Cursor.Y = static_cast<uint8_t>(bottom);
      return;
    }
    case 2: {  // a line of text ending in blanks, in one attribute or two
      const int y = pick(1, ScreenRows);
      const uint8_t a = attr();
      for (int x = 1; x <= ScreenColumns; ++x) page.At(x, y) = {' ', pick(0, 3) ? a : attr()};
      WriteText(page, pick(1, 40), y, "text " + std::to_string(pick(0, 999)), a);
      break;
    }
    case 3: {  // a box filled in one attribute
      const int x1 = pick(1, ScreenColumns);
      const int y1 = pick(1, ScreenRows);
      const int x2 = pick(x1, ScreenColumns);
      const int y2 = pick(y1, ScreenRows);
      const pc::Cell fill{static_cast<uint8_t>(pick(0, 3) ? ' ' : 0xB1), attr()};
      for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) page.At(x, y) = fill;
      break;
    }
    case 4:  // the last column, the bottom-right cell among them
      page.At(ScreenColumns, pick(ScreenRows - 1, ScreenRows)) = {static_cast<uint8_t>(pick(33, 126)),
                                                                  attr()};
      page.At(1, pick(1, ScreenRows)) = {static_cast<uint8_t>(pick(33, 126)), attr()};
      break;
    case 7: {  // underline marks come and go over a run of a row, blanks and its end among them
      const int y = pick(1, ScreenRows);
      const int x1 = pick(1, ScreenColumns);
      const int x2 = pick(x1, ScreenColumns);
      const uint8_t bits = pick(0, 2) ? pc::MarkUnderline : 0;
      for (int x = x1; x <= x2; ++x) marks.Bits[y - 1][x - 1] = bits;
      if (pick(0, 1)) WriteText(page, x1, y, "under", attr());
      break;
    }
    case 8:  // every mark goes (the renderer then gives none at all)
      marks = pc::CellMarks{};
      break;
    case 5:  // typing: a character at the cursor, which moves on
      page.At(page.Cursor.X, page.Cursor.Y) = {static_cast<uint8_t>(pick(33, 126)), 0x07};
      if (page.Cursor.X < ScreenColumns) ++page.Cursor.X;
      return;
    default:
      break;
  }
  page.Cursor.X = static_cast<uint8_t>(pick(1, ScreenColumns));
  page.Cursor.Y = static_cast<uint8_t>(pick(1, ScreenRows));
  const int shape = pick(0, 5);
  page.Cursor.Top = shape == 0 ? (pc::CursorHiddenBit | 6) : shape == 1 ? 0 : 6;
  page.Cursor.Bottom = 7;
}

struct TerminalCase {
  const char* name;
  const char* entry;
  int rows;
  int columns;
  bool utf8;
  std::function<void(pc::TerminalStrings&)> alter;  // a terminal unlike its entry
};

const TerminalCase Terminals[] = {
    {"xterm-256color", "xterm-256color", 25, 80, true, nullptr},
    {"a larger xterm", "xterm-256color", 30, 100, true, nullptr},
    {"xterm with eight colours", "xterm", 25, 80, true, nullptr},
    {"vt100: no colours, padding", "vt100", 25, 80, true, nullptr},
    {"the Linux console", "linux", 25, 80, true, nullptr},
    {"screen: no background colour erase", "screen", 25, 80, true, nullptr},
    {"tmux-256color", "tmux-256color", 25, 80, true, nullptr},
    {"a locale without UTF-8", "xterm-256color", 25, 80, false, nullptr},
    {"no scroll region", "xterm-256color", 25, 80, true,
     [](pc::TerminalStrings& s) { s.ScrollRegion.clear(); }},
    {"wraps at once at the last column", "xterm-256color", 25, 80, true,
     [](pc::TerminalStrings& s) { s.EatsNewline = false; }},
    {"wraps at once, margins fixed", "xterm-256color", 25, 80, true,
     [](pc::TerminalStrings& s) {
       s.EatsNewline = false;
       s.MarginsOff.clear();
       s.MarginsOn.clear();
     }},
    {"no erase to the end of a line", "vt100", 25, 80, true,
     [](pc::TerminalStrings& s) { s.EraseLine.clear(); }},
    {"the FreeBSD console: colours, no underline", "cons25", 25, 80, true, nullptr},
    {"sixteen colours, no underline", "xterm-256color", 25, 80, true,
     [](pc::TerminalStrings& s) { s.Underline.clear(); }},
    {"no colours, no underline", "vt100", 25, 80, true,
     [](pc::TerminalStrings& s) { s.Underline.clear(); }},
};

TEST(FrameWriter, FramesLeaveThePageOnTheTerminal) {
  for (const TerminalCase& c : Terminals) {
    SCOPED_TRACE(c.name);
    Terminal t = Load(c.entry);
    if (c.alter) c.alter(t.Strings);
    testsupport::VtOptions options;
    options.Rows = c.rows;
    options.Columns = c.columns;
    options.BackColourErase = t.Strings.BackColourErase;
    options.EatsNewline = t.Strings.EatsNewline;
    const bool scrolls = !t.Strings.ScrollRegion.empty();
    const bool canHide = !t.Strings.CursorHidden.empty();
    // Without a way to keep the margin, the bottom-right cell of a screen
    // just the PC's size is left out rather than scroll the terminal.
    const bool skipCorner = !options.EatsNewline && t.Strings.MarginsOff.empty() &&
                            c.rows == ScreenRows && c.columns == ScreenColumns;
    Harness h(t, options, c.utf8);
    ScreenPage page;
    pc::CellMarks marks;
    std::mt19937 rng(2026);
    for (int frame = 0; frame < 300; ++frame) {
      Change(page, marks, rng);
      // As the renderer does: no plane at all while nothing is marked.
      const bool marked = std::any_of(&marks.Bits[0][0], &marks.Bits[0][0] + sizeof marks.Bits,
                                      [](uint8_t b) { return b != 0; });
      h.Frame(page, marked ? &marks : nullptr);
      const std::string wrong = Mismatch(h.vt, page, h.depth, c.utf8, [&](int y, int x) {
        return skipCorner && y == ScreenRows && x == ScreenColumns;
      }, &marks, !t.Strings.Underline.empty());
      ASSERT_EQ(wrong, "") << "frame " << frame << ": " << testing::PrintToString(h.bytes);
      ASSERT_EQ(h.vt.CursorY(), page.Cursor.Y) << "frame " << frame;
      ASSERT_EQ(h.vt.CursorX(), page.Cursor.X) << "frame " << frame;
      if (canHide) {
        ASSERT_EQ(h.vt.CursorVisible(), !page.Cursor.Hidden()) << "frame " << frame;
      }
    }
    EXPECT_EQ(h.vt.Unknown(), std::vector<std::string>{});
    if (scrolls) {
      EXPECT_GT(h.vt.Scrolls(), 20) << "scrolled rows go out as scrolls";
    } else {
      EXPECT_EQ(h.vt.Scrolls(), 0);
    }
    // The host's cells beyond the PC's screen stay blank on black.
    for (int y = 1; y <= c.rows; ++y) {
      for (int x = 1; x <= c.columns; ++x) {
        if (y <= ScreenRows && x <= ScreenColumns) continue;
        EXPECT_EQ(h.vt.At(y, x).Char, U' ') << y << "," << x;
        EXPECT_LE(h.vt.At(y, x).Pen.Bg, 0) << y << "," << x;
      }
    }
  }
}

// Frames on xterm-256color after a first frame of a blank screen, the
// cursor at 1,1: exactly these bytes.
TEST(FrameWriter, FramesSendOnlyWhatChanged) {
  auto rows = [](ScreenPage& p) {
    for (int y = 1; y <= 24; ++y) WriteText(p, 1, y, "row " + std::to_string(y), 0x07);
  };
  struct Case {
    const char* name;
    std::function<void(ScreenPage&)> before;
    std::function<void(ScreenPage&)> after;
    std::string bytes;
  };
  const Case cases[] = {
      {"a character at the cursor needs no address", nullptr,
       [](ScreenPage& p) {
         p.At(1, 1) = {'a', 0x07};
         p.Cursor.X = 2;
       },
       "a"},
      {"a character elsewhere is addressed, and the cursor put back", nullptr,
       [](ScreenPage& p) { p.At(10, 5) = {'b', 0x07}; }, "\x1b[5;10Hb\x1b[1;1H"},
      {"a new foreground alone", nullptr,
       [](ScreenPage& p) {
         p.At(1, 1) = {'c', 0x01};
         p.Cursor.X = 2;
       },
       "\x1b[34mc"},
      {"blink off: all attributes off, both colours again",
       [](ScreenPage& p) {
         p.At(1, 1) = {'d', 0x87};
         p.Cursor.X = 2;
       },
       [](ScreenPage& p) {
         p.At(2, 1) = {'e', 0x07};
         p.Cursor.X = 3;
       },
       "\x1b(B\x1b[m\x1b[37m\x1b[40me"},
      {"blanks to the end of a row are one erase",
       [](ScreenPage& p) { WriteText(p, 1, 3, std::string(80, 'x'), 0x07); },
       [](ScreenPage& p) {
         WriteText(p, 1, 3, std::string(80, ' '), 0x07);
         WriteText(p, 1, 3, "hi", 0x07);
       },
       "\x1b[3;1Hhi\x1b[K\x1b[1;1H"},
      {"the last column: the next row is addressed", nullptr,
       [](ScreenPage& p) {
         p.At(80, 2) = {'z', 0x07};
         p.At(1, 3) = {'w', 0x07};
       },
       "\x1b[2;80Hz\x1b[3;1Hw\x1b[1;1H"},
      {"a scroll of one line", rows,
       [](ScreenPage& p) {
         ScrollPage(p, 1, 24, 1, 0x07);
         WriteText(p, 1, 24, "new", 0x07);
       },
       "\x1b[1;24r\x1b[24;1H\n\x1b[1;25r\x1b[24;1Hnew\x1b[K\x1b[1;1H"},
      {"a scroll from the region's bottom row, where the cursor is",
       [&](ScreenPage& p) {
         rows(p);
         p.Cursor.Y = 24;
       },
       [](ScreenPage& p) {
         ScrollPage(p, 1, 24, 1, 0x07);
         WriteText(p, 1, 24, "new", 0x07);
       },
       "\x1b[1;24r\x1b[24;1H\n\x1b[1;25r\x1b[24;1Hnew\x1b[K\x1b[24;1H"},
      {"a scroll of three lines", rows,
       [](ScreenPage& p) {
         ScrollPage(p, 1, 24, 3, 0x07);
         WriteText(p, 1, 24, "new", 0x07);
       },
       "\x1b[1;24r\x1b[24;1H\x1b[3S\x1b[1;25r\x1b[22;1H\x1b[K\x1b[23;1H\x1b[K\x1b[24;1Hnew\x1b[K"
       "\x1b[1;1H"},
      {"a scroll in blue: the region scrolls in black",
       [&](ScreenPage& p) {
         rows(p);
         p.At(1, 25) = {'s', 0x17};
       },
       [](ScreenPage& p) { ScrollPage(p, 1, 24, 1, 0x07); },
       "\x1b[40m\x1b[1;24r\x1b[24;1H\n\x1b[1;25r\x1b[24;1H\x1b[K\x1b[1;1H"},
      {"the cursor hidden", nullptr, [](ScreenPage& p) { p.Cursor.Top |= pc::CursorHiddenBit; },
       "\x1b[?25l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(Load("xterm-256color"), {}, true);
    ScreenPage page;
    h.Frame(page);
    if (c.before) {
      c.before(page);
      h.Frame(page);
    }
    c.after(page);
    h.Frame(page);
    EXPECT_EQ(h.bytes, c.bytes);
    EXPECT_EQ(Mismatch(h.vt, page, h.depth, true), "");
  }
}

TEST(TerminalStrings, PaddingMarksAreTakenOut) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"\x1b[K$<3>", "\x1b[K"},
                        {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
                        {"\x1b[?5h$<100/>\x1b[?5l", "\x1b[?5h\x1b[?5l"},
                        {"$<2.5*>x", "x"},
                        {"cost $5 <b>", "cost $5 <b>"},
                        {"$<>", "$<>"},
                        {"$<12", "$<12"}};
  for (const Case& c : cases) EXPECT_EQ(pc::WithoutPadding(c.in), c.out) << c.in;
}

}  // namespace

// On a terminal without underline an underlined cell shows in cyan, its
// background kept, and the cell beside it, not underlined, in its own
// colours.
TEST(FrameWriter, UnderlineWithoutTheTerminalsUnderlineIsAColour) {
  struct Case {
    const char* entry;  // an entry without smul, or one whose smul is taken out
    uint8_t attr;
    testsupport::VtPen underlined;
  };
  const Case cases[] = {
      {"cons25", 0x07, {6, 0, false, false, false, false}},   // grey on black: cyan
      {"cons25", 0x0F, {6, 0, true, false, false, false}},    // white: bright cyan
      {"cons25", 0x1E, {6, 4, true, false, false, false}},    // yellow on blue: on blue
      {"cons25", 0x30, {4, 6, false, false, false, false}},   // on cyan: blue
      {"xterm-256color", 0x07, {6, 0, false, false, false, false}},
      {"xterm-256color", 0x0F, {14, 0, false, false, false, false}},
      {"xterm-256color", 0x9A, {14, 4, false, true, false, false}},  // blink stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " attr " + std::to_string(c.attr));
    Terminal t = Load(c.entry);
    t.Strings.Underline.clear();
    Harness h(t, {}, true);
    ScreenPage page;
    WriteText(page, 1, 1, "ab", c.attr);
    pc::CellMarks marks;
    marks.Bits[0][1] = pc::MarkUnderline;
    h.Frame(page, &marks);
    // The terminal's default colours are light grey on black.
    const auto shownAt = [&](int x) {
      testsupport::VtPen pen = h.vt.At(1, x).Pen;
      if (pen.Fg < 0) pen.Fg = 7;
      if (pen.Bg < 0) pen.Bg = 0;
      return pen;
    };
    EXPECT_EQ(shownAt(1), testsupport::ExpectedPen(c.attr, h.depth));
    EXPECT_EQ(shownAt(2), c.underlined);
    EXPECT_EQ(h.vt.Unknown(), std::vector<std::string>{});
  }
}
