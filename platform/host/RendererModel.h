#pragma once
// What the renderer decides before it talks to the host terminal: which
// cells changed since the last frame, how a PC attribute looks with the
// colours the host has, how the cursor is shown, and when the next frame
// may go out. Pure logic, no terminal, so it is tested on its own.
//
// Colours: the PC's order is blue-green-red in bits 0-2 plus intensity in
// bit 3; the host's (ANSI) order has red in bit 0 and blue in bit 2, bright
// colours at 8-15. A background of 8-15 is the PC's blink bit (the video
// mode the program runs in has blinking enabled), shown as blink on the
// background colour 0-7.
// - Sixteen colours: every foreground exactly, 128 colour pairs.
// - Eight colours: a bright foreground is bold on its base colour, 64 pairs.
// - No colours: a non-black background is reverse video, bright is bold.
// Pair 0 is the host's default pair, set to light grey on black; the
// attribute light grey on black uses it, and black on black takes its slot.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/console/Screen.h"

namespace pc {

enum class ColourDepth : uint8_t { Mono, Eight, Sixteen };

// The depth a host with this many colours and colour pairs can show.
ColourDepth ChooseDepth(int colours, int pairs);
// Colour pairs the renderer sets up (numbered 1 .. count-1; 0 is the default).
int PairCount(ColourDepth depth);

// A PC colour 0-15 as the host's colour number.
int16_t HostColour(uint8_t pcColour);

struct HostStyle {
  int16_t Pair = 0;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
  friend bool operator==(const HostStyle&, const HostStyle&) = default;
};

struct PairColours {
  int16_t Fg = 0;
  int16_t Bg = 0;
};

HostStyle StyleFor(uint8_t attr, ColourDepth depth);
// The attribute an underlined cell is shown in on a host with colours and no
// underline of its own, much as the Linux console shows underline on a
// colour screen: the foreground becomes cyan (light cyan where it was
// bright), blue on a cyan background; background and blink stay.
uint8_t UnderlinedAttr(uint8_t attr);
// The host colours of pair p (1 .. PairCount-1).
PairColours ColoursOfPair(int16_t pair, ColourDepth depth);

// The hardware cursor as the host shows it.
enum class HostCursor : uint8_t { Hidden = 0, Normal = 1, Block = 2 };  // curs_set values
HostCursor CursorShape(const CursorState& cursor);

// A run of changed cells in one row: columns X1..X2 (1-based, inclusive).
struct ChangedRun {
  int Y = 0;
  int X1 = 0;
  int X2 = 0;
  friend bool operator==(const ChangedRun&, const ChangedRun&) = default;
};

// Rows Top..Bottom (1-based, inclusive) moved up by Lines: what was on row
// Top + Lines is on row Top now, and the last Lines rows of the range are
// new. Lines 0: no scroll.
struct ScrolledRows {
  int Top = 0;
  int Bottom = 0;
  int Lines = 0;
  friend bool operator==(const ScrolledRows&, const ScrolledRows&) = default;
};

// The cells last sent to the host. Diff lists what differs from a page, one
// run per row from its first to its last changed cell, and then takes the
// page as shown.
//
// Asked to, Diff first looks whether the rows that differ are the shown
// rows moved up (text scrolling in a window of rows): then it reports that
// scroll, takes it as done, and lists only what differs after it, the new
// rows in full. A scroll then costs the rows that came in, not every row of
// the window. The caller scrolls the host screen the same way before it
// sends the runs. Rows from lastScrollRow down never move: the caller's own
// text over the program's rows stays where it is.
//
// A cell is its character, its attribute and its marks (underline, kept
// beside the screen by the console driver): marks, when given, take part
// like the rest; none given (nullptr) is a plane without marks, and costs
// nothing once the shown cells have none either.
class FrameDiff {
 public:
  void Diff(const ScreenPage& page, std::vector<ChangedRun>& runs, const CellMarks* marks = nullptr);
  void Diff(const ScreenPage& page, std::vector<ChangedRun>& runs, ScrolledRows& scroll,
            int lastScrollRow = ScreenRows, const CellMarks* marks = nullptr);
  // The host screen is unknown (start, resize): every cell differs.
  void Invalidate() { valid_ = false; }

 private:
  // A scroll of at least this many rows, of which at least two keep their
  // text, is worth looking for; less is as cheap to send as it is.
  static constexpr int MinScrollRows = 3;
  ScrolledRows FindScroll(const ScreenPage& page, const CellMarks* marks, int lastScrollRow) const;
  void Scroll(const ScrolledRows& scroll);
  const CellMarks* Compared(const CellMarks* marks) const;
  // Row y of page (and of marks, if any) is row shownY as shown (0-based rows).
  bool SameAsShown(const ScreenPage& page, const CellMarks* marks, int y, int shownY) const;

  Cell shown_[ScreenRows][ScreenColumns];
  CellMarks shownMarks_;
  bool shownMarked_ = false;  // shownMarks_ may hold marks (else all are 0)
  bool rowKnown_[ScreenRows] = {};  // false: the row came in with a scroll
  bool valid_ = false;
};

// When frames and bells may go out. Times are milliseconds of a steady clock.
class FramePacer {
 public:
  static constexpr uint64_t FrameIntervalMs = 30;  // at most about 33 frames a second
  static constexpr uint64_t BellIntervalMs = 250;

  // A change is waiting: may a frame go out now? When not, DueMs says when.
  bool FrameAllowed(uint64_t nowMs) const {
    return !drawn_ || nowMs >= lastFrameMs_ + FrameIntervalMs;
  }
  uint64_t FrameDueMs() const { return drawn_ ? lastFrameMs_ + FrameIntervalMs : 0; }
  void FrameSent(uint64_t nowMs) {
    lastFrameMs_ = nowMs;
    drawn_ = true;
  }
  // A bell was rung: sound it now, or drop it because one just sounded.
  bool BellAllowed(uint64_t nowMs) {
    if (belled_ && nowMs < lastBellMs_ + BellIntervalMs) return false;
    lastBellMs_ = nowMs;
    belled_ = true;
    return true;
  }

 private:
  uint64_t lastFrameMs_ = 0;
  uint64_t lastBellMs_ = 0;
  bool drawn_ = false;
  bool belled_ = false;
};

}  // namespace pc
