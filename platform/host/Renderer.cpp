#include "platform/host/Renderer.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/console/Console.h"
#include "platform/host/Cp437.h"
#include "platform/console/Screen.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>  // last: its macros (erase, move, clear ...) would clash

namespace pc {

uint64_t HostNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

namespace {
inline constexpr uint64_t NothingDrawn = ~uint64_t{0};

// A cell's host form from two tables filled at start: its glyph by the
// character, and a blank in its colours and attributes by the attribute
// byte (through setcchar once, not at every cell of every frame).
struct CellTables {
  wchar_t Glyph[256];
  cchar_t Styled[256];
};
CellTables cellTables;

void FillCellTables(bool utf8, ColourDepth depth) {
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<uint8_t>(c);
    cellTables.Glyph[c] = utf8 ? static_cast<wchar_t>(Cp437ToUnicode(byte))
                               : static_cast<wchar_t>(static_cast<unsigned char>(Cp437ToAscii(byte)));
    const HostStyle style = StyleFor(byte, depth);
    attr_t attrs = A_NORMAL;
    if (style.Bold) attrs |= A_BOLD;
    if (style.Blink) attrs |= A_BLINK;
    if (style.Reverse) attrs |= A_REVERSE;
    const wchar_t blank[2] = {L' ', L'\0'};
    setcchar(&cellTables.Styled[c], blank, attrs, style.Pair, nullptr);
  }
}
}  // namespace

void Renderer::Start(bool utf8) {
  utf8_ = utf8;
  depth_ = ColourDepth::Mono;
  if (has_colors() && start_color() == OK) {
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    depth_ = ChooseDepth(COLORS, COLOR_PAIRS);
    for (int pair = 1; pair < PairCount(depth_); ++pair) {
      const PairColours c = ColoursOfPair(static_cast<int16_t>(pair), depth_);
      init_pair(static_cast<short>(pair), c.Fg, c.Bg);
    }
  }
  FillCellTables(utf8_, depth_);
  started_ = true;
  Resize(LINES, COLS);
}

void Renderer::Resize(int rows, int columns) {
  if (!started_) return;
  if (rows != LINES || columns != COLS) resizeterm(rows, columns);
  hostRows_ = rows;
  hostColumns_ = columns;
  clear();  // the whole host screen is sent again
  diff_.Invalidate();
  drawnVersion_ = NothingDrawn;
  noticeShown_ = false;
  cursorShape_ = -1;
  TheMachine().PumpSoon();
}

bool Renderer::Waiting() const {
  return VisibleVersion() != drawnVersion_ || BellCount() != bellsSeen_;
}

bool Renderer::Pump() {
  if (!started_ || !Waiting()) return false;
  Show(HostNowMs(), true);
  return false;  // drawing changes nothing the program can see
}

void Renderer::Service(uint64_t nowMs) { Show(nowMs, false); }

void Renderer::Show(uint64_t nowMs, bool paced) {
  if (!started_) return;
  if (BellCount() != bellsSeen_) {
    bellsSeen_ = BellCount();
    if (pacer_.BellAllowed(nowMs)) beep();
  }
  if (hostRows_ < ScreenRows || hostColumns_ < ScreenColumns) {
    if (!noticeShown_) DrawNotice();
    drawnVersion_ = VisibleVersion();
    return;
  }
  if (VisibleVersion() == drawnVersion_) return;
  if (paced && !pacer_.FrameAllowed(nowMs)) return;
  drawnVersion_ = VisibleVersion();
  Draw();
  pacer_.FrameSent(nowMs);
}

void Renderer::DrawCells(const ScreenPage& page, int y, int x1, int x2) {
  cchar_t line[ScreenColumns];
  int n = 0;
  for (int x = x1; x <= x2; ++x) {
    const Cell& cell = page.At(x, y);
    cchar_t& out = line[n++];
    out = cellTables.Styled[cell.Attr];
    out.chars[0] = cellTables.Glyph[cell.Char];
  }
  mvadd_wchnstr(y - 1, x1 - 1, line, n);
}

// The platform's own text goes on top of the frame. The status field is
// asked for its text at every frame but drawn only when that text changed or
// the frame drew the program's cells under it; the notes, shown only until
// a key, go on at every frame (ncurses sends only what differs).
void Renderer::DrawOverlay(const ScreenPage& page) {
  if (statusSource_ && statusWidth_ > 0) {
    const int x2 = std::min(ScreenColumns, statusColumn_ + statusWidth_ - 1);
    const int room = x2 - statusColumn_ + 1;
    const std::string text = statusSource_().substr(0, static_cast<size_t>(room));
    const bool cellsDrawn = std::any_of(runs_.begin(), runs_.end(), [&](const ChangedRun& run) {
      return run.Y == ScreenRows && run.X1 <= x2 && run.X2 >= statusColumn_;
    });
    if (cellsDrawn || text != statusShown_) {
      DrawCells(page, ScreenRows, statusColumn_, x2);
      if (!text.empty()) {
        const Cell& under = page.At(statusColumn_, ScreenRows);
        const HostStyle style = StyleFor(under.Attr, depth_);
        attrset(COLOR_PAIR(style.Pair) | (style.Bold ? A_BOLD : A_NORMAL));
        mvaddstr(ScreenRows - 1, statusColumn_ - 1, text.c_str());
      }
      statusShown_ = text;
    }
  }
  const int first = ScreenRows - static_cast<int>(notes_.size());
  for (size_t i = 0; i < notes_.size(); ++i) {
    std::string text = notes_[i].substr(0, ScreenColumns);
    text.resize(ScreenColumns, ' ');
    attrset(A_REVERSE);
    mvaddstr(first - 1 + static_cast<int>(i), 0, text.c_str());
  }
  attrset(A_NORMAL);
  notesShown_ = !notes_.empty();
}

// Rows from the returned one down carry the platform's own text: they never
// take part in a scroll.
int Renderer::LastScrollRow() const {
  int last = ScreenRows;
  if (statusSource_ && statusWidth_ > 0) last = ScreenRows - 1;
  if (!notes_.empty()) last = std::min(last, ScreenRows - static_cast<int>(notes_.size()) - 1);
  return last;
}

// The host's copy of the screen moves as the program's rows did; ncurses
// then sends it as a scroll and only the new rows are drawn.
void Renderer::ScrollHost(const ScrolledRows& scroll) {
  scrollok(stdscr, TRUE);
  wsetscrreg(stdscr, scroll.Top - 1, scroll.Bottom - 1);
  wscrl(stdscr, scroll.Lines);
  wsetscrreg(stdscr, 0, LINES - 1);
  scrollok(stdscr, FALSE);
}

void Renderer::Draw() {
  const ScreenPage& page = Visible();
  ScrolledRows scroll;
  diff_.Diff(page, runs_, scroll, LastScrollRow());
  if (scroll.Lines > 0) ScrollHost(scroll);
  for (const ChangedRun& run : runs_) DrawCells(page, run.Y, run.X1, run.X2);
  DrawOverlay(page);
  const CursorState& cursor = page.Cursor;
  const int shape = static_cast<int>(CursorShape(cursor));
  if (shape != cursorShape_) {
    curs_set(shape);
    cursorShape_ = shape;
  }
  move(cursor.Y - 1, cursor.X - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

void Renderer::Redraw() {
  diff_.Invalidate();
  drawnVersion_ = NothingDrawn;
  TheMachine().PumpSoon();
}

void Renderer::SetNotes(std::vector<std::string> lines) {
  // At most the terminal's rows: the status row stays the program's.
  if (lines.size() > static_cast<size_t>(ScreenRows - 1)) lines.resize(ScreenRows - 1);
  notes_ = std::move(lines);
  notesShown_ = false;
  Redraw();
}

void Renderer::SetStatusField(int column, int width, StatusSource source) {
  statusColumn_ = std::clamp(column, 1, ScreenColumns);
  statusWidth_ = std::max(width, 0);
  statusSource_ = source;
  Redraw();
}

void Renderer::DrawNotice() {
  char text[160];
  std::snprintf(text, sizeof text,
                "zuvuve needs a terminal of at least %d columns and %d rows; this one has %d "
                "columns and %d rows. Please make it larger.",
                ScreenColumns, ScreenRows, hostColumns_, hostRows_);
  erase();
  attrset(A_NORMAL);
  mvaddstr(0, 0, text);
  curs_set(0);
  cursorShape_ = 0;
  wnoutrefresh(stdscr);
  doupdate();
  noticeShown_ = true;
}

}  // namespace pc
