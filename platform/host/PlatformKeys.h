#pragma once
// Keys of the emulated PC's own, taken by the platform before they reach
// the BIOS key buffer: Alt-B sends a break on the line of the port the
// program has open, Alt-N shows the start notes again (each pty's path, the
// active port). The program has no use of its own for either: without the
// platform they would go out as one byte each.
//
// How it works
// - The break goes the hardware's way: the LCR's break bit of the open
//   port's UART is set for BreakMs and cleared again, and the UART tells
//   its line, a host serial device holding its line in the break state
//   (TIOCSBRK / TIOCCBRK) meanwhile. A line that carries no break (a pty,
//   TCP, nothing attached) is left alone and the note says so.
// - Each key answers with the notes to show over the screen: what the
//   break did, then the start notes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/Keyboard.h"

namespace pc {

inline constexpr uint8_t BreakKeyScan = 0x30;  // Alt-B
inline constexpr uint8_t NotesKeyScan = 0x31;  // Alt-N
inline constexpr int BreakMs = 250;

// For a platform key, its action done and the notes to show; nothing for
// any other key, which goes to the program.
std::optional<std::vector<std::string>> TakePlatformKey(BiosKey key);

// Sends the break on the open port's line and says what happened, as one
// line ("COM1: break sent on /dev/ttyUSB0 (250 ms)").
std::string SendLineBreak(int breakMs = BreakMs);

}  // namespace pc
