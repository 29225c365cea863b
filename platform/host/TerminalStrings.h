#pragma once
// The host terminal's control strings that a frame is made of, read once
// from its terminfo entry (the one ncurses set up), so a frame costs no
// terminfo look-up and no parameter formatting beyond a cursor address the
// first time it is used.
//
// Every string is as it goes to the terminal: padding marks ("$<5>") are
// taken out, as a modern terminal needs no delays and a frame goes out in
// one write rather than through tputs. An empty string is a capability the
// terminal does not have.
#include <string>

namespace pc {

struct TerminalStrings {
  // Attributes: all off, and each one on.
  std::string Sgr0;
  std::string Bold;
  std::string Blink;
  std::string Reverse;
  std::string Underline;
  // Host (ANSI-ordered) colour n as foreground and as background.
  std::string Foreground[16];
  std::string Background[8];
  std::string Clear;      // clear the screen, cursor home
  std::string EraseLine;  // erase from the cursor to the end of its line
  std::string Bell;
  std::string CursorHidden;
  std::string CursorNormal;
  std::string CursorBlock;
  std::string ScrollForward;  // one line up at the bottom of the scroll region
  std::string MarginsOff;     // no wrap at the right margin
  std::string MarginsOn;
  // Parameterised, formatted through Format: cursor address (row, column,
  // 0-based), scroll region (first, last row), scroll forward n lines.
  std::string CursorAddress;
  std::string ScrollRegion;
  std::string ScrollForwardLines;
  bool AutoMargins = false;      // writing the last column wraps
  bool EatsNewline = false;      // ... only at the next character (xenl)
  bool BackColourErase = false;  // erasing paints the current background

  // A parameterised string with its parameters, padding taken out.
  using Formatter = std::string (*)(const std::string& capability, int p1, int p2);
  Formatter Format = nullptr;
};

// The strings of the terminal ncurses runs on (cur_term): call once ncurses
// is set up.
TerminalStrings LoadTerminalStrings();

// text without its padding marks ("$<delay>").
std::string WithoutPadding(const std::string& text);

}  // namespace pc
