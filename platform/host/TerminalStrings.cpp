/*
 * Queries the current terminal's terminfo entry and turns the answers into strings ready to send.
 * LoadTerminalStrings does every look-up: plain strings lose their padding at once, colours are
 * expanded per number, and the parameterised strings stay raw until a caller passes them through
 * Format. An absent capability stays an empty string all the way.
 */
#include "platform/host/TerminalStrings.h"

#include <cctype>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>  // last: its capability macros (lines, columns, bell ...) would clash

namespace pc {

namespace {

std::string Capability(const char* name) {
  const char* text = tigetstr(name);
  // Null means the capability is absent, -1 that the name is no string capability; neither may
  // reach the std::string constructor.
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return {};
  return text;
}

// tigetflag gives -1 for a name that is no boolean capability, so a plain non-zero test would take
// that as true.
bool Flag(const char* name) { return tigetflag(name) > 0; }

std::string Formatted(const std::string& capability, int p1, int p2) {
  if (capability.empty()) return {};
  const char* text = tiparm(capability.c_str(), p1, p2);
  return text ? WithoutPadding(text) : std::string();
}

// setf/setb number colours blue-green-red as the PC does; setaf/setab
// (and the renderer's host colours) red-green-blue.
int OldColourOrder(int hostColour) {
  // Bits 0 and 2 change places, bits 1 and 3 stay: 1 becomes 4, 3 becomes 6, 9 becomes 12.
  const int red = hostColour & 0x01;
  const int blue = (hostColour >> 2) & 0x01;
  return (hostColour & 0x0A) | (red << 2) | blue;
}

}  // namespace

std::string WithoutPadding(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      size_t end = i + 2;
      while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) ||
                                   text[end] == '.' || text[end] == '*' || text[end] == '/')) {
        ++end;
      }
      // Only a closed, non-empty mark is dropped: "a$<5>b" gives "ab", while "$<>" is copied as
      // text. The loop's ++i then steps past the '>'.
      if (end < text.size() && text[end] == '>' && end > i + 2) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

TerminalStrings LoadTerminalStrings() {
  TerminalStrings s;
  s.Format = Formatted;
  s.Sgr0 = WithoutPadding(Capability("sgr0"));
  s.Bold = WithoutPadding(Capability("bold"));
  s.Blink = WithoutPadding(Capability("blink"));
  s.Reverse = WithoutPadding(Capability("rev"));
  s.Underline = WithoutPadding(Capability("smul"));
  const std::string setaf = Capability("setaf");
  const std::string setab = Capability("setab");
  const std::string setf = Capability("setf");
  const std::string setb = Capability("setb");
  for (int c = 0; c < 16; ++c) {
    s.Foreground[c] = !setaf.empty() ? Formatted(setaf, c, 0) : Formatted(setf, OldColourOrder(c), 0);
    if (c < 8) {
      s.Background[c] =
          !setab.empty() ? Formatted(setab, c, 0) : Formatted(setb, OldColourOrder(c), 0);
    }
  }
  s.Clear = WithoutPadding(Capability("clear"));
  s.EraseLine = WithoutPadding(Capability("el"));
  s.Bell = WithoutPadding(Capability("bel"));
  if (s.Bell.empty()) s.Bell = WithoutPadding(Capability("flash"));
  s.CursorHidden = WithoutPadding(Capability("civis"));
  s.CursorNormal = WithoutPadding(Capability("cnorm"));
  s.CursorBlock = WithoutPadding(Capability("cvvis"));
  s.ScrollForward = WithoutPadding(Capability("ind"));
  s.MarginsOff = WithoutPadding(Capability("rmam"));
  s.MarginsOn = WithoutPadding(Capability("smam"));
  // Kept with its padding marks, which Formatted removes after filling in the parameters.
  s.CursorAddress = Capability("cup");
  s.ScrollRegion = Capability("csr");
  s.ScrollForwardLines = Capability("indn");
  s.AutoMargins = Flag("am");
  s.EatsNewline = Flag("xenl");
  s.BackColourErase = Flag("bce");
  return s;
}

}  // namespace pc
