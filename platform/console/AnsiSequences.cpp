// The sequences the ANSI console driver understands, in one table.
//
// Each entry names the kind (ESC or CSI), the private marker and the
// intermediate byte it needs, and its final byte. A sequence that no entry
// matches is dropped whole. Counts (n) default to 1, and a count of 0 is 1;
// positions are window-relative, counted from the scroll region's top in
// origin mode, and clamped to the window (or the region).
#include <algorithm>
#include <string>

#include "platform/console/AnsiConsole.h"
#include "platform/console/AnsiDriver.h"

namespace pc::ansi {

namespace {

using Kind = Sequence::Kind;

// DEC private modes (CSI ? n h / l) and ANSI modes (CSI n h / l).
inline constexpr uint16_t ModeCursorKeys = 1;
inline constexpr uint16_t ModeColumns = 3;  // DECCOLM: 80 or 132 columns
inline constexpr uint16_t ModeOrigin = 6;
inline constexpr uint16_t ModeAutoWrap = 7;
inline constexpr uint16_t ModeInsert = 4;
inline constexpr uint8_t PrivateDec = '?';

// Answers.
inline constexpr const char* StatusOk = "\x1b[0n";
inline constexpr const char* DeviceAttributes = "\x1b[?6c";  // a VT102
inline constexpr uint16_t ReportStatus = 5;
inline constexpr uint16_t ReportCursor = 6;

DriverState& D() { return Driver(); }
int N(const Sequence& s) { return s.Param(0, 1); }
int RegionTopIfOrigin() { return D().Origin ? D().Top : 1; }

// Vertical moves stop at the region's edge when they start inside it.
int UpperLimit() { return Row() >= D().Top ? D().Top : 1; }
int LowerLimit() { return Row() <= RegionBottom() ? RegionBottom() : Rows(); }

void MoveToRow(int row) {
  if (D().Origin) {
    row = std::clamp(row + D().Top - 1, D().Top, RegionBottom());
  }
  MoveTo(Col(), row);
}

void Home() { MoveTo(1, RegionTopIfOrigin()); }

// CSI
void CursorUp(const Sequence& s) { MoveTo(Col(), std::max(Row() - N(s), UpperLimit())); }
void CursorDown(const Sequence& s) { MoveTo(Col(), std::min(Row() + N(s), LowerLimit())); }
void CursorForward(const Sequence& s) { MoveTo(Col() + N(s), Row()); }
void CursorBack(const Sequence& s) { MoveTo(Col() - N(s), Row()); }
void NextLine(const Sequence& s) {
  CursorDown(s);
  MoveTo(1, Row());
}
void PreviousLine(const Sequence& s) {
  CursorUp(s);
  MoveTo(1, Row());
}
void ColumnAbsolute(const Sequence& s) { MoveTo(N(s), Row()); }
void ColumnRelative(const Sequence& s) { MoveTo(Col() + N(s), Row()); }
void RowAbsolute(const Sequence& s) { MoveToRow(N(s)); }
void RowRelative(const Sequence& s) { MoveTo(Col(), std::min(Row() + N(s), LowerLimit())); }
void CursorPosition(const Sequence& s) {
  MoveTo(s.Param(1, 1), Row());
  MoveToRow(s.Param(0, 1));
}

// ED: 0 cursor to end, 1 start to cursor, 2 the whole window (and the
// cursor home, as a DOS ANSI driver does it). 3 (scroll-back) has nothing
// to erase here.
void EraseInDisplay(const Sequence& s) {
  const int mode = s.Count > 0 ? s.Params[0] : 0;
  if (mode == 0) {
    EraseInRow(Row(), Col(), Cols());
    for (int row = Row() + 1; row <= Rows(); ++row) EraseInRow(row, 1, Cols());
  } else if (mode == 1) {
    for (int row = 1; row < Row(); ++row) EraseInRow(row, 1, Cols());
    EraseInRow(Row(), 1, Col());
  } else if (mode == 2) {
    for (int row = 1; row <= Rows(); ++row) EraseInRow(row, 1, Cols());
    Home();
  }
  D().WrapPending = false;
}

void EraseInLine(const Sequence& s) {
  const int mode = s.Count > 0 ? s.Params[0] : 0;
  if (mode == 0) EraseInRow(Row(), Col(), Cols());
  if (mode == 1) EraseInRow(Row(), 1, Col());
  if (mode == 2) EraseInRow(Row(), 1, Cols());
  D().WrapPending = false;
}

void EraseCharacters(const Sequence& s) {
  EraseInRow(Row(), Col(), Col() + N(s) - 1);
  D().WrapPending = false;
}

bool InRegion() { return Row() >= D().Top && Row() <= RegionBottom(); }
void InsertLines(const Sequence& s) {
  if (!InRegion()) return;
  ScrollDown(Row(), RegionBottom(), N(s));
  MoveTo(1, Row());
}
void DeleteLines(const Sequence& s) {
  if (!InRegion()) return;
  ScrollUp(Row(), RegionBottom(), N(s));
  MoveTo(1, Row());
}
void InsertCharacters(const Sequence& s) {
  D().WrapPending = false;
  InsertCells(N(s));
}
void DeleteCharacters(const Sequence& s) {
  D().WrapPending = false;
  DeleteCells(N(s));
}
void ScrollRegionUp(const Sequence& s) { ScrollUp(D().Top, RegionBottom(), N(s)); }
void ScrollRegionDown(const Sequence& s) { ScrollDown(D().Top, RegionBottom(), N(s)); }

void ForwardTab(const Sequence& s) { TabForward(N(s)); }
void BackTab(const Sequence& s) { TabBackward(N(s)); }
void ClearTabStops(const Sequence& s) {
  const int mode = s.Count > 0 ? s.Params[0] : 0;
  if (mode == 0) D().TabStops[Col()] = false;
  if (mode == 3) D().TabStops.fill(false);
}

void SetScrollRegion(const Sequence& s) {
  const int top = s.Param(0, 1);
  const int bottom = s.Param(1, static_cast<uint16_t>(Rows()));
  if (top >= bottom || bottom > Rows()) return;
  D().Top = top;
  D().Bottom = bottom;
  Home();
}

// A VT100 that changes its column mode clears the screen, resets the scroll
// region and homes the cursor. This screen keeps its 80 columns, but does
// the rest, either way: the reset strings of the vt100 entries (tput reset)
// set 80 columns to get a clear screen.
void ChangeColumnMode() {
  D().Top = 1;
  D().Bottom = Rows();
  for (int row = 1; row <= Rows(); ++row) EraseInRow(row, 1, Cols());
  Home();
}

void SetModes(const Sequence& s, bool on) {
  for (int i = 0; i < s.Count; ++i) {
    const uint16_t mode = s.Params[i];
    if (s.Private == PrivateDec) {
      if (mode == ModeColumns) ChangeColumnMode();
      if (mode == ModeCursorKeys) D().CursorKeysApplication = on;
      if (mode == ModeAutoWrap) D().AutoWrap = on;
      if (mode == ModeOrigin) {
        D().Origin = on;
        Home();
      }
    } else if (mode == ModeInsert) {
      D().Insert = on;
    }
  }
}
void SetMode(const Sequence& s) { SetModes(s, true); }
void ResetMode(const Sequence& s) { SetModes(s, false); }

void StatusReport(const Sequence& s) {
  if (s.Count == 0) return;
  if (s.Params[0] == ReportStatus) Reply(StatusOk);
  if (s.Params[0] == ReportCursor) {
    const int row = Row() - RegionTopIfOrigin() + 1;
    Reply("\x1b[" + std::to_string(row) + ";" + std::to_string(Col()) + "R");
  }
}

void Attributes(const Sequence& s) {
  if (s.Param(0, 0) == 0) Reply(DeviceAttributes);
}

void SaveCursor(const Sequence&) {
  DriverState& d = D();
  d.Saved = SavedCursor{Col(), Row(), d.CurrentPen, d.Origin, d.Charsets, d.Shift};
}

void RestoreCursor(const Sequence&) {
  DriverState& d = D();
  d.CurrentPen = d.Saved.SavedPen;
  d.Origin = d.Saved.Origin;
  d.Charsets = d.Saved.Charsets;
  d.Shift = d.Saved.Shift;
  SetPenAttribute();
  MoveTo(d.Saved.Col, d.Saved.Row);
}

// SCO's save (CSI s) takes no parameters; with some it is another
// terminal's margin setting, which this screen does not have.
void SaveCursorSco(const Sequence& s) {
  if (s.Count == 0) SaveCursor(s);
}

// ESC
void Index(const Sequence&) {
  D().WrapPending = false;
  LineFeed();
}
void NewLine(const Sequence&) {
  MoveTo(1, Row());
  LineFeed();
}
void ReverseLineFeed(const Sequence&) {
  D().WrapPending = false;
  ReverseIndex();
}
void SetTabStop(const Sequence&) { D().TabStops[Col()] = true; }
void FullReset(const Sequence&) {
  ResetDriverState();
  for (int row = 1; row <= Rows(); ++row) EraseInRow(row, 1, Cols());
  MoveTo(1, 1);
}
// DECALN: the window full of E, the test pattern of screen alignment.
void AlignmentPattern(const Sequence&) {
  D().Top = 1;
  D().Bottom = Rows();
  D().Origin = false;
  for (int row = 1; row <= Rows(); ++row) FillInRow(row, 1, Cols(), Cell{'E', D().Attr});
  MoveTo(1, 1);
}
void Designate(int set, uint8_t final) {
  D().Charsets[set] = (final == CharsetLineDrawing || final == CharsetUk) ? final : CharsetAscii;
}
void DesignateG0(const Sequence& s) { Designate(0, s.Final); }
void DesignateG1(const Sequence& s) { Designate(1, s.Final); }

struct Entry {
  Kind What;
  uint8_t Private;
  uint8_t Intermediate;
  uint8_t Final;  // 0: any final byte
  void (*Run)(const Sequence&);
};

constexpr Entry Table[] = {
    // Cursor movement and positioning.
    {Kind::Csi, 0, 0, 'A', CursorUp},           // CUU
    {Kind::Csi, 0, 0, 'B', CursorDown},         // CUD
    {Kind::Csi, 0, 0, 'C', CursorForward},      // CUF
    {Kind::Csi, 0, 0, 'D', CursorBack},         // CUB
    {Kind::Csi, 0, 0, 'E', NextLine},           // CNL
    {Kind::Csi, 0, 0, 'F', PreviousLine},       // CPL
    {Kind::Csi, 0, 0, 'G', ColumnAbsolute},     // CHA
    {Kind::Csi, 0, 0, '`', ColumnAbsolute},     // HPA
    {Kind::Csi, 0, 0, 'a', ColumnRelative},     // HPR
    {Kind::Csi, 0, 0, 'd', RowAbsolute},        // VPA
    {Kind::Csi, 0, 0, 'e', RowRelative},        // VPR
    {Kind::Csi, 0, 0, 'H', CursorPosition},     // CUP
    {Kind::Csi, 0, 0, 'f', CursorPosition},     // HVP
    {Kind::Csi, 0, 0, 's', SaveCursorSco},      // SCOSC
    {Kind::Csi, 0, 0, 'u', RestoreCursor},      // SCORC
    {Kind::Esc, 0, 0, '7', SaveCursor},         // DECSC
    {Kind::Esc, 0, 0, '8', RestoreCursor},      // DECRC
    {Kind::Esc, 0, 0, 'D', Index},              // IND
    {Kind::Esc, 0, 0, 'E', NewLine},            // NEL
    {Kind::Esc, 0, 0, 'M', ReverseLineFeed},    // RI
    // Erasing, inserting, deleting, scrolling.
    {Kind::Csi, 0, 0, 'J', EraseInDisplay},     // ED
    {Kind::Csi, 0, 0, 'K', EraseInLine},        // EL
    {Kind::Csi, 0, 0, 'X', EraseCharacters},    // ECH
    {Kind::Csi, 0, 0, 'L', InsertLines},        // IL
    {Kind::Csi, 0, 0, 'M', DeleteLines},        // DL
    {Kind::Csi, 0, 0, '@', InsertCharacters},   // ICH
    {Kind::Csi, 0, 0, 'P', DeleteCharacters},   // DCH
    {Kind::Csi, 0, 0, 'S', ScrollRegionUp},     // SU
    {Kind::Csi, 0, 0, 'T', ScrollRegionDown},   // SD
    {Kind::Csi, 0, 0, 'r', SetScrollRegion},    // DECSTBM
    // Tab stops.
    {Kind::Esc, 0, 0, 'H', SetTabStop},         // HTS
    {Kind::Csi, 0, 0, 'g', ClearTabStops},      // TBC
    {Kind::Csi, 0, 0, 'I', ForwardTab},         // CHT
    {Kind::Csi, 0, 0, 'Z', BackTab},            // CBT
    // Pen, modes, character sets.
    {Kind::Csi, 0, 0, 'm', SelectGraphicRendition},  // SGR
    {Kind::Csi, 0, 0, 'h', SetMode},            // SM
    {Kind::Csi, 0, 0, 'l', ResetMode},          // RM
    {Kind::Csi, PrivateDec, 0, 'h', SetMode},   // DECSET
    {Kind::Csi, PrivateDec, 0, 'l', ResetMode}, // DECRST
    {Kind::Esc, 0, '(', 0, DesignateG0},        // SCS G0
    {Kind::Esc, 0, ')', 0, DesignateG1},        // SCS G1
    // Reports and resets.
    {Kind::Csi, 0, 0, 'n', StatusReport},       // DSR
    {Kind::Csi, 0, 0, 'c', Attributes},         // DA
    {Kind::Esc, 0, 0, 'c', FullReset},          // RIS
    {Kind::Esc, 0, '#', '8', AlignmentPattern}, // DECALN
};

}  // namespace

void RunSequence(const Sequence& s) {
  for (const Entry& e : Table) {
    if (e.What == s.What && e.Private == s.Private && e.Intermediate == s.Intermediate &&
        (e.Final == 0 || e.Final == s.Final)) {
      e.Run(s);
      return;
    }
  }
}

}  // namespace pc::ansi
