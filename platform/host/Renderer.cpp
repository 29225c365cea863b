#include "platform/host/Renderer.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform/console/AnsiConsole.h"
#include "platform/console/Console.h"
#include "platform/host/TerminalStrings.h"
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

void WriteAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);  // a terminal that does not read holds us as a blocking write would
    } else {
      return;  // the terminal has gone: the input side ends the program
    }
  }
}

// Up to cells characters of text (UTF-8: a character is a lead byte and its
// continuation bytes) and how many it took.
std::string_view CutToCells(std::string_view text, int cells, int& taken) {
  taken = 0;
  size_t i = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (taken == cells) break;
      ++taken;
    }
    ++i;
  }
  return text.substr(0, i);
}
}  // namespace

void Renderer::Start(bool utf8, int outputFd) {
  utf8_ = utf8;
  outputFd_ = outputFd;
  depth_ = ColourDepth::Mono;
  if (has_colors() && start_color() == OK) {
    // ncurses' own text (the notice) in light grey on black like a frame's.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    depth_ = ChooseDepth(COLORS, COLOR_PAIRS);
  }
  wnoutrefresh(stdscr);
  doupdate();  // what ncurses still holds goes out before the first frame
  writer_.Start(LoadTerminalStrings(), depth_, utf8_);
  started_ = true;
  Resize(LINES, COLS);
}

void Renderer::Stop() {
  if (!started_) return;
  HandBack();
  started_ = false;
}

void Renderer::HandBack() {
  if (!started_) return;
  writer_.HandBack();
  Send();
}

void Renderer::Resize(int rows, int columns) {
  if (!started_) return;
  if (rows != LINES || columns != COLS) resizeterm(rows, columns);
  if (isendwin()) {  // back from a stop: ncurses takes the terminal again first
    erase();
    wnoutrefresh(stdscr);
    doupdate();
  }
  hostRows_ = rows;
  hostColumns_ = columns;
  writer_.SetHostSize(rows, columns);
  writer_.Forget();
  clearFirst_ = true;  // the whole host screen is sent again
  diff_.Invalidate();
  overlayDrawn_ = false;
  drawnVersion_ = NothingDrawn;
  noticeShown_ = false;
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

void Renderer::Send() {
  if (writer_.Bytes().empty()) return;
  WriteAll(outputFd_, writer_.Bytes());
  writer_.Sent();
}

void Renderer::Show(uint64_t nowMs, bool paced) {
  if (!started_) return;
  if (BellCount() != bellsSeen_) {
    bellsSeen_ = BellCount();
    if (pacer_.BellAllowed(nowMs)) writer_.Bell();
  }
  if (hostRows_ < ScreenRows || hostColumns_ < ScreenColumns) {
    if (!noticeShown_) DrawNotice();
    Send();
    drawnVersion_ = VisibleVersion();
    return;
  }
  if (VisibleVersion() != drawnVersion_ && (!paced || pacer_.FrameAllowed(nowMs))) {
    drawnVersion_ = VisibleVersion();
    Draw();
    pacer_.FrameSent(nowMs);
  }
  Send();
}

// A run of changed cells, but for those the platform's text covers.
void Renderer::DrawRun(const ScreenPage& page, const ChangedRun& run) {
  const int from = coverFrom_[run.Y];
  const int to = coverTo_[run.Y];
  if (from == 0 || to < run.X1 || from > run.X2) {
    writer_.Cells(page, run.Y, run.X1, run.X2, from == 0 || to < run.X1, frameMarks_);
    return;
  }
  if (run.X1 < from) writer_.Cells(page, run.Y, run.X1, from - 1, false, frameMarks_);
  if (run.X2 > to) writer_.Cells(page, run.Y, to + 1, run.X2, true, frameMarks_);
}

// The status field's text in the colours of the program's cell under its
// start (without blink or reverse video), sent when the text or those
// colours changed; the program's cells come back where a shorter text no
// longer covers them.
void Renderer::DrawStatus(const ScreenPage& page, const std::string& text) {
  const uint8_t attr = page.At(statusColumn_, ScreenRows).Attr;
  const int cells = coverFrom_[ScreenRows] ? coverTo_[ScreenRows] - coverFrom_[ScreenRows] + 1 : 0;
  const int shownCells = overlayDrawn_ ? statusShownCells_ : 0;
  if (overlayDrawn_ && text == statusShown_ && (cells == 0 || attr == statusShownAttr_)) return;
  if (cells > 0) {
    HostStyle style = StyleFor(attr, depth_);
    style.Blink = style.Reverse = false;
    writer_.Text(ScreenRows, statusColumn_, text, PenFor(style, depth_));
  }
  if (shownCells > cells) {
    writer_.Cells(page, ScreenRows, statusColumn_ + cells, statusColumn_ + shownCells - 1, true,
                  frameMarks_);
  }
  statusShown_ = text;
  statusShownCells_ = cells;
  statusShownAttr_ = attr;
}

// The notes in reverse video over whole rows; they change only with a new
// list, which draws the whole screen again.
void Renderer::DrawNotes() {
  if (overlayDrawn_) return;
  HostStyle style;
  style.Reverse = true;
  const Pen pen = PenFor(style, depth_);
  const int first = ScreenRows - static_cast<int>(notes_.size());
  for (size_t i = 0; i < notes_.size(); ++i) {
    int cells = 0;
    std::string text(CutToCells(notes_[i], ScreenColumns, cells));
    text.append(static_cast<size_t>(ScreenColumns - cells), ' ');
    writer_.Text(first + static_cast<int>(i), 1, text, pen);
  }
}

// Rows from the returned one down carry the platform's own text: they never
// take part in a scroll.
int Renderer::LastScrollRow() const {
  int last = ScreenRows;
  if (statusSource_ && statusWidth_ > 0) last = ScreenRows - 1;
  if (!notes_.empty()) last = std::min(last, ScreenRows - static_cast<int>(notes_.size()) - 1);
  return last;
}

void Renderer::Draw() {
  const ScreenPage& page = Visible();
  // What the platform's text covers in this frame.
  std::fill(std::begin(coverFrom_), std::end(coverFrom_), 0);
  std::fill(std::begin(coverTo_), std::end(coverTo_), 0);
  std::string status;
  if (statusSource_ && statusWidth_ > 0) {
    const int room = std::min(ScreenColumns, statusColumn_ + statusWidth_ - 1) - statusColumn_ + 1;
    int cells = 0;
    status = std::string(CutToCells(statusSource_(), room, cells));
    if (cells > 0) {
      coverFrom_[ScreenRows] = statusColumn_;
      coverTo_[ScreenRows] = statusColumn_ + cells - 1;
    }
  }
  const int firstNote = ScreenRows - static_cast<int>(notes_.size());
  for (int y = firstNote; y < ScreenRows; ++y) {
    coverFrom_[y] = 1;
    coverTo_[y] = ScreenColumns;
  }

  if (clearFirst_) {
    writer_.ClearScreen();
    clearFirst_ = false;
  }
  frameMarks_ = AnsiShownMarks(marks_) ? &marks_ : nullptr;
  ScrolledRows scroll;
  diff_.Diff(page, runs_, scroll, std::min(LastScrollRow(), writer_.LastScrollRow()), frameMarks_);
  if (scroll.Lines > 0) writer_.Scroll(scroll);
  for (const ChangedRun& run : runs_) DrawRun(page, run);
  if (statusSource_ && statusWidth_ > 0) DrawStatus(page, status);
  DrawNotes();
  overlayDrawn_ = true;
  notesShown_ = !notes_.empty();
  const CursorState& cursor = page.Cursor;
  writer_.Cursor(cursor.Y, cursor.X, CursorShape(cursor));
}

void Renderer::Redraw() {
  diff_.Invalidate();
  overlayDrawn_ = false;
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

// ncurses shows the notice: it clears the screen, as what it believes is on
// it is long out of date, and starts from attributes that are off.
void Renderer::DrawNotice() {
  char text[160];
  std::snprintf(text, sizeof text,
                "zuvuve needs a terminal of at least %d columns and %d rows; this one has %d "
                "columns and %d rows. Please make it larger.",
                ScreenColumns, ScreenRows, hostColumns_, hostRows_);
  writer_.ResetPen();
  Send();
  clear();
  attrset(A_NORMAL);
  mvaddstr(0, 0, text);
  wnoutrefresh(stdscr);
  doupdate();
  writer_.Forget();
  writer_.Shape(HostCursor::Hidden);
  noticeShown_ = true;
}

}  // namespace pc
