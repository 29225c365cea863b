#pragma once
// The quick turnaround (--fast): the transfer engine's quiet-line waits end
// once the line has been quiet for a short time, instead of at the next
// two-second step of the DOS clock.
//
// How it works
// - The program's entry sets the choice once, from its command line; the
//   engine asks it at each purge. Off, the default, every wait is the PC
//   program's own.
// - The quiet time of a port is worked out from what is on its line: long
//   enough that the bytes of one block, held back by the host on their way,
//   never look like a quiet line. It is the longest of QuietFloorMs (a pty
//   or a TCP stream delivers a block in pieces a few milliseconds apart
//   when the host is busy), QuietChars characters at the line's speed (a
//   slow line's own gaps: a device's real speed when it has one of its
//   own, else the UART's), and what the line itself may hold back in the
//   middle of a stream (LineBackend::HeldBackMs: a USB adapter's packets).
#include <cstdint>

namespace pc {

inline constexpr uint32_t QuietFloorMs = 10;
inline constexpr uint32_t QuietChars = 20;
// Bits of one character on the line: start, eight data, stop.
inline constexpr uint32_t BitsPerChar = 10;

void SetQuickTurnaround(bool on);
bool QuickTurnaround();

// The quiet time of COM n (1..4) in milliseconds of the DOS clock, as its
// UART and line stand now.
uint32_t QuietTimeMs(int com);

}  // namespace pc
