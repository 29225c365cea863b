#pragma once
// The line settings a driver programs into the UART (divisor latch and line
// control register), translated into what a host tty understands, and the
// termios2 calls that apply them.
//
// Speed is 115200 / divisor, truncated; speeds that are not in the classic
// Bnnn table go through termios2 with BOTHER, which Linux accepts for any
// value. A divisor of 0 names no speed; the tty keeps its own then.
//
// termios2 lives in <asm/termbits.h>, which cannot share a translation unit
// with glibc's <termios.h>; LineMode.cpp is the one place that includes it,
// and nothing termios-shaped leaves it except through this header.
#include <array>
#include <cstdint>
#include <string>

#include "platform/LineBackend.h"

namespace pc::host {

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };

struct LineMode {
  uint32_t Speed = 0;  // bits per second; 0: leave the speed alone
  uint8_t DataBits = 8;
  Parity ParityKind = Parity::None;
  uint8_t StopBits = 1;
  friend bool operator==(const LineMode&, const LineMode&) = default;
};

LineMode ModeFromSettings(const LineSettings& settings);
std::string DescribeMode(const LineMode& mode);  // "9600 8N1"

// Settings of a host line fixed from the command line, whatever divisor and
// line control the program writes (a board at 115200, which the program's
// 16-bit baud rate cannot name). Each part left at 0 / unset follows the
// program.
struct LineOverride {
  uint32_t Speed = 0;
  uint8_t DataBits = 0;      // 5 to 8
  bool FixParity = false;
  Parity ParityKind = Parity::None;
  uint8_t StopBits = 0;      // 1 or 2
  bool Any() const { return Speed || DataBits || FixParity || StopBits; }
  friend bool operator==(const LineOverride&, const LineOverride&) = default;
};

// What the line runs at: the program's mode with the fixed parts put in.
LineMode Overridden(LineMode programmed, const LineOverride& fixed);

// The override's words: a speed ("115200") and an optional frame ("8N1",
// data bits 5-8, parity N O E M S, stop bits 1 or 2), as "115200" or
// "115200,8N1". False with a reason.
bool ParseSpeed(const std::string& text, uint32_t& speed, std::string& error);
bool ParseFrame(const std::string& text, LineOverride& out, std::string& error);
bool ParseLineOverride(const std::string& text, LineOverride& out, std::string& error);
std::string DescribeOverride(const LineOverride& fixed);  // "115200" or "115200 8N1"

// A tty's whole termios2, kept opaque to restore it later.
struct SavedTermios {
  std::array<unsigned char, 64> Bytes{};
  bool Valid = false;
};

// Each returns 0 or an errno value; a failure leaves the tty as it was.
int SaveTermios(int fd, SavedTermios& saved);
int RestoreTermios(int fd, const SavedTermios& saved);
// Raw mode: no echo, no line editing, no translation, no flow control,
// modem lines ignored for open and read (CLOCAL), no hangup on close.
int MakeRaw(int fd);
int ApplyMode(int fd, const LineMode& mode);
// ApplyMode, then the tty read back: a driver that cannot do a size, a parity,
// a stop bit count or a speed keeps something else and still answers the
// call with success, so what it kept is compared with what was asked.
// ENOTSUP when they differ (speeds within SpeedTolerancePercent count as
// the same: drivers report the speed their clock divides to).
int ApplyModeExactly(int fd, const LineMode& mode);
inline constexpr uint32_t SpeedTolerancePercent = 2;
// "19200,E,7,1", as the terminal's status line writes settings.
std::string SettingsText(const LineMode& mode);
// What the tty holds now, read back through termios2.
int ReadMode(int fd, LineMode& mode);

}  // namespace pc::host
