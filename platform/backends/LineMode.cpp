/*
 * Turns a UART's divisor and line control byte into a LineMode, and carries a LineMode to and from
 * a tty's termios2. Between the two, Overridden can replace the parts that a user fixed in text.
 * MakeRaw and ApplyMode each read the tty's settings, alter only the bits they own and write
 * everything back, so either may run first without undoing the other. Nothing is kept here between
 * calls, and the tty functions report failure as an errno value.
 */
#include "platform/backends/LineMode.h"

#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/Uart8250.h"

namespace pc::host {

namespace {

constexpr uint32_t UartClock = 115200;  // the divisor latch's base rate

struct SpeedCode {
  uint32_t Speed;
  tcflag_t Code;
};
// Searched both ways: ApplyMode goes from speed to code, ReadMode from code to speed. A rate such
// as 16457 (divisor 7) is not here and takes the BOTHER path.
constexpr SpeedCode ClassicSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
};

int GetTermios2(int fd, termios2& t) { return ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno; }
// TCSETS2 acts at once and does not wait for queued output, so bytes written just before may still
// leave in the new mode.
int SetTermios2(int fd, const termios2& t) { return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno; }

// Indexed by data bits minus 5.
constexpr tcflag_t SizeBits[4] = {CS5, CS6, CS7, CS8};
// There is no terminating zero, so the length has to come from sizeof. ParseFrame casts an index
// in this array straight to Parity, so a reordering of either breaks both parsing and printing.
constexpr char ParityLetters[] = {'N', 'O', 'E', 'M', 'S'};  // in Parity's order

}  // namespace

LineMode ModeFromSettings(const LineSettings& settings) {
  LineMode mode;
  // Integer division: divisor 12 gives 9600, divisor 7 gives 16457. The test keeps a zero divisor
  // from dividing by zero and passes 0 on as "no speed".
  mode.Speed = settings.Divisor ? UartClock / settings.Divisor : 0;
  // The word length field counts up from 5, so a field value of 3 means 8 data bits.
  mode.DataBits = static_cast<uint8_t>(5 + (settings.LineControl & lcr::WordLengthMask));
  mode.StopBits = (settings.LineControl & lcr::TwoStopBits) ? 2 : 1;
  const uint8_t lc = settings.LineControl;
  if (!(lc & lcr::ParityEnable)) {
    mode.ParityKind = Parity::None;
  } else if (lc & lcr::StickParity) {
    // Stick parity: with "even" selected the bit is always 0, else always 1.
    mode.ParityKind = (lc & lcr::EvenParity) ? Parity::Space : Parity::Mark;
  } else {
    mode.ParityKind = (lc & lcr::EvenParity) ? Parity::Even : Parity::Odd;
  }
  return mode;
}

std::string DescribeMode(const LineMode& mode) {
  return std::to_string(mode.Speed) + " " + std::to_string(mode.DataBits) +
         ParityLetters[static_cast<int>(mode.ParityKind)] + std::to_string(mode.StopBits);
}

std::string SettingsText(const LineMode& mode) {
  return std::to_string(mode.Speed) + "," + ParityLetters[static_cast<int>(mode.ParityKind)] + "," +
         std::to_string(mode.DataBits) + "," + std::to_string(mode.StopBits);
}

// Zero marks a numeric part as not fixed, but Parity::None is a real choice, so parity needs its
// own flag. With only Speed fixed at 115200, a programmed 9600 7E1 becomes 115200 7E1.
LineMode Overridden(LineMode programmed, const LineOverride& fixed) {
  if (fixed.Speed) programmed.Speed = fixed.Speed;
  if (fixed.DataBits) programmed.DataBits = fixed.DataBits;
  if (fixed.FixParity) programmed.ParityKind = fixed.ParityKind;
  if (fixed.StopBits) programmed.StopBits = fixed.StopBits;
  return programmed;
}

namespace {

constexpr uint32_t MostSpeed = 4000000;

}  // namespace

bool ParseSpeed(const std::string& text, uint32_t& speed, std::string& error) {
  uint64_t v = 0;
  for (char c : text) {
    // Testing v before each multiplication keeps it at 40000009 or less, however many digits
    // follow. A bad character leaves v at 0, which the range test below turns into the error.
    if (c < '0' || c > '9' || v > MostSpeed) {
      v = 0;
      break;
    }
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (text.empty() || v < 50 || v > MostSpeed) {
    error = "bad speed \"" + text + "\" (bits per second, 50 to 4000000)";
    return false;
  }
  speed = static_cast<uint32_t>(v);
  return true;
}

bool ParseFrame(const std::string& text, LineOverride& out, std::string& error) {
  const std::string_view letters(ParityLetters, sizeof ParityLetters);
  // Parity is looked up only in a text of three characters, so text[1] exists. The cast to
  // unsigned char is needed because toupper is undefined for negative values. "8e1" finds E at
  // index 2, which is Parity::Even.
  const size_t parity =
      text.size() == 3 ? letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text[1]))))
                       : std::string_view::npos;
  if (text.size() != 3 || text[0] < '5' || text[0] > '8' || parity == std::string_view::npos ||
      (text[2] != '1' && text[2] != '2')) {
    error = "bad frame \"" + text + "\" (data bits 5-8, parity N O E M S, stop bits 1 or 2: 8N1)";
    return false;
  }
  // Nothing is written to out until every character has passed, and Speed is left alone because
  // the frame text does not name it.
  out.DataBits = static_cast<uint8_t>(text[0] - '0');
  out.FixParity = true;
  out.ParityKind = static_cast<Parity>(parity);
  out.StopBits = static_cast<uint8_t>(text[2] - '0');
  return true;
}

bool ParseLineOverride(const std::string& text, LineOverride& out, std::string& error) {
  out = LineOverride{};
  const size_t comma = text.find(',');
  // Without a comma, substr(0, npos) takes the whole text as the speed. "115200,8N1" splits into
  // "115200" and "8N1"; "115200," fails, since an empty frame is refused.
  if (!ParseSpeed(text.substr(0, comma), out.Speed, error)) return false;
  return comma == std::string::npos || ParseFrame(text.substr(comma + 1), out, error);
}

std::string DescribeOverride(const LineOverride& fixed) {
  std::string text = fixed.Speed ? std::to_string(fixed.Speed) : "";
  // Once any part of the frame is fixed all three places are printed, with a dash for one that
  // follows the program: only 7 data bits fixed gives "7--".
  if (fixed.DataBits || fixed.FixParity || fixed.StopBits) {
    if (!text.empty()) text += ' ';
    text += fixed.DataBits ? std::to_string(fixed.DataBits) : "-";
    text += fixed.FixParity ? ParityLetters[static_cast<int>(fixed.ParityKind)] : '-';
    text += fixed.StopBits ? std::to_string(fixed.StopBits) : "-";
  }
  return text;
}

int SaveTermios(int fd, SavedTermios& saved) {
  static_assert(sizeof(termios2) <= sizeof(saved.Bytes));
  termios2 t{};
  if (int err = GetTermios2(fd, t)) return err;
  std::memcpy(saved.Bytes.data(), &t, sizeof t);
  // Set only after a successful read, so RestoreTermios never writes a blank structure to the tty.
  saved.Valid = true;
  return 0;
}

int RestoreTermios(int fd, const SavedTermios& saved) {
  if (!saved.Valid) return 0;
  termios2 t{};
  std::memcpy(&t, saved.Bytes.data(), sizeof t);
  return SetTermios2(fd, t);
}

int MakeRaw(int fd) {
  termios2 t{};
  if (int err = GetTermios2(fd, t)) return err;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
  t.c_cflag |= CREAD | CLOCAL;
  // With VMIN at 1, a non-blocking read of an empty queue fails with EAGAIN instead of returning
  // 0. That leaves a result of 0 free to mean a hangup.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return SetTermios2(fd, t);
}

int ApplyMode(int fd, const LineMode& mode) {
  termios2 t{};
  if (int err = GetTermios2(fd, t)) return err;
  if (mode.Speed != 0) {
    // BOTHER tells the kernel to take the rate from c_ispeed and c_ospeed; it stays in force
    // unless the table has a code for this speed.
    tcflag_t code = BOTHER;
    for (const SpeedCode& s : ClassicSpeeds) {
      if (s.Speed == mode.Speed) code = s.Code;
    }
    // Input speed follows output speed (CIBAUD 0 would mean "same as
    // output" too, but stating it keeps every reader of termios honest).
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = mode.Speed;
    t.c_ospeed = mode.Speed;
  }
  // A size outside 5 to 8 falls back to index 3, which is 8 bits.
  const int size = mode.DataBits >= 5 && mode.DataBits <= 8 ? mode.DataBits - 5 : 3;
  // The old size, stop and parity bits must go first, or an earlier odd or stick parity would mix
  // with the new one.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= SizeBits[size];
  if (mode.StopBits == 2) t.c_cflag |= CSTOPB;
  switch (mode.ParityKind) {
    case Parity::None: break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    case Parity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  return SetTermios2(fd, t);
}

int ApplyModeExactly(int fd, const LineMode& mode) {
  if (int err = ApplyMode(fd, mode)) return err;
  LineMode kept;
  if (int err = ReadMode(fd, kept)) return err;
  // For 9600 the slack is 192, so 9408 to 9792 is accepted. The comparisons add the slack instead
  // of subtracting it, which keeps the unsigned values from wrapping below zero.
  const uint32_t slack = mode.Speed * SpeedTolerancePercent / 100;
  const bool speedKept = mode.Speed == 0 || (kept.Speed + slack >= mode.Speed &&
                                             kept.Speed <= mode.Speed + slack);
  const bool frameKept = kept.DataBits == mode.DataBits && kept.ParityKind == mode.ParityKind &&
                         kept.StopBits == mode.StopBits;
  return speedKept && frameKept ? 0 : ENOTSUP;
}

int ReadMode(int fd, LineMode& mode) {
  termios2 t{};
  if (int err = GetTermios2(fd, t)) return err;
  const tcflag_t code = t.c_cflag & CBAUD;
  // This value stands when the code is BOTHER; a classic code replaces it with the table's speed.
  mode.Speed = t.c_ospeed;
  for (const SpeedCode& s : ClassicSpeeds) {
    if (s.Code == code) mode.Speed = s.Speed;
  }
  mode.DataBits = 8;
  for (int i = 0; i < 4; ++i) {
    if ((t.c_cflag & CSIZE) == SizeBits[i]) mode.DataBits = static_cast<uint8_t>(5 + i);
  }
  mode.StopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  if (!(t.c_cflag & PARENB)) {
    mode.ParityKind = Parity::None;
  } else if (t.c_cflag & CMSPAR) {
    mode.ParityKind = (t.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
  } else {
    mode.ParityKind = (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
  }
  return 0;
}

}  // namespace pc::host
