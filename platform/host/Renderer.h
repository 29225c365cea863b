#pragma once
// The renderer: shows the visible screen (pc::Visible()) in the host
// terminal.
//
// How it works
// - A boundary pump, called every CheckEvery foreground boundaries. It
//   compares the screen's version with the one it drew; with a change
//   waiting it reads the coarse monotonic clock, and a frame goes out when
//   the last one is at least FramePacer::FrameIntervalMs old. So a
//   flood of output costs a few tens of frames a second, and the first change
//   after a quiet spell is drawn at once.
// - A frame sends only the cells that changed (FrameDiff; rows that scrolled
//   up are scrolled on the host first, so only the new rows are drawn), as
//   code page 437 glyphs in Unicode (ASCII stand-ins when the host's locale
//   is not UTF-8), in the colours the host has (RendererModel.h), underlined
//   where the ANSI console driver's marks say so (AnsiShownMarks), then
//   places the cursor and sets its shape. The frame's bytes are made by a
//   FrameWriter from the terminal's own control strings and go out in one
//   write; ncurses sets the terminal up, shows the small-terminal notice and
//   gets the terminal back at the end, and never draws over a frame: after
//   it wrote, the writer takes the terminal's state as unknown, and after a
//   resize or a continue the whole screen is drawn anew.
// - A bell (the console's BEL) is sent to the host at most every
//   FramePacer::BellIntervalMs.
// - A host terminal smaller than 80x25 shows a plain notice instead, and
//   the screen comes back after a resize to at least 80x25. The emulation
//   runs on meanwhile.
// - The idle policy calls Service before it sleeps: whatever changed goes
//   out at once, without waiting for the pacer. A machine about to sleep
//   has nothing more to show for now, so a byte from a quiet line or the
//   first screen after start is drawn a few microseconds after it was
//   written, in the same wake-up; only a foreground that keeps working (a
//   flood) is held to the frame interval.
// - Over the program's cells the platform may show its own text: notes for
//   the user (a pty's path, which port is active), on the rows above the
//   status row until a key closes them, and one status field, a short text a
//   source gives at each frame (the host line's real speed). The program's
//   screen itself is not touched; its cells come back when the text goes.
//   The program's cells under that text are not sent while it covers them.
// Host terminal set-up and tear-down (initscr, endwin) are HostTerminal's.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/host/FrameWriter.h"
#include "platform/host/RendererModel.h"

namespace pc {

class Renderer final : public BoundaryPump {
 public:
  static constexpr uint32_t CheckEvery = 64;

  // Once ncurses runs: sets up the colours and draws everything. utf8: the
  // host's locale can show Unicode; outputFd: the terminal frames go to.
  void Start(bool utf8, int outputFd);
  // ncurses is about to end: draw nothing more, and give the terminal back
  // with attributes off and the normal cursor.
  void Stop();
  // ncurses gets the terminal for a while (endwin before a stop): the same,
  // and what the terminal shows is unknown until the next Resize.
  void HandBack();
  // The host terminal has a new size: show the screen again or the notice.
  void Resize(int rows, int columns);

  bool Pump() override;
  uint32_t Period() const override { return CheckEvery; }
  // The machine is about to sleep: draws what changed now.
  void Service(uint64_t nowMs);
  // The machine woke at nowMs: what woke it is drawn before the next sleep,
  // or by the pacer a frame interval from now if the work lasts that long.
  // So a burst from a quiet line costs one frame, not two.
  void Woke(uint64_t nowMs) { pacer_.FrameSent(nowMs); }

  // Notes over the rows above the status row, the last on row 24, each cut
  // to the screen's width; an empty list takes them away.
  void SetNotes(std::vector<std::string> lines);
  // True once the notes went out in a frame: only then can a key mean to
  // close them (a small terminal's notice hides them).
  bool NotesShown() const { return notesShown_; }
  // A field of the status row from column (1-based), at most width cells,
  // filled by source at each frame; "" shows the program's own cells.
  using StatusSource = std::string (*)();
  void SetStatusField(int column, int width, StatusSource source);

 private:
  bool Waiting() const;
  // Bells, the notice, and a frame if anything changed; paced: only when
  // the frame interval allows.
  void Show(uint64_t nowMs, bool paced);
  void Draw();
  int LastScrollRow() const;
  void DrawNotice();
  void DrawRun(const ScreenPage& page, const ChangedRun& run);
  void DrawStatus(const ScreenPage& page, const std::string& text);
  void DrawNotes();
  void Redraw();
  void Send();
  // Rows covered by the platform's own text in this frame: columns
  // coverFrom_..coverTo_ of each row (1-based, 0: none).
  int coverFrom_[ScreenRows + 1] = {};
  int coverTo_[ScreenRows + 1] = {};
  std::vector<std::string> notes_;
  bool notesShown_ = false;
  StatusSource statusSource_ = nullptr;
  std::string statusShown_;  // the field's text on the host screen
  int statusShownCells_ = 0;
  uint8_t statusShownAttr_ = 0;  // the attribute of the cell it took its colours from
  int statusColumn_ = 1;
  int statusWidth_ = 0;

  FrameWriter writer_;
  FrameDiff diff_;
  FramePacer pacer_;
  ColourDepth depth_ = ColourDepth::Mono;
  std::vector<ChangedRun> runs_;
  CellMarks marks_;  // the console driver's marks of this frame (underline)
  const CellMarks* frameMarks_ = nullptr;  // &marks_, or nullptr when there are none
  uint64_t drawnVersion_ = ~uint64_t{0};
  uint64_t bellsSeen_ = 0;
  int hostRows_ = 0;
  int hostColumns_ = 0;
  bool utf8_ = true;
  bool started_ = false;
  bool noticeShown_ = false;
  bool overlayDrawn_ = false;  // false: the platform's text is not on the host screen
  bool clearFirst_ = false;    // the next frame starts with a clear screen
  int outputFd_ = -1;
};

// The clock the host terminal's pumps use: CLOCK_MONOTONIC_COARSE in ms.
uint64_t HostNowMs();

}  // namespace pc
