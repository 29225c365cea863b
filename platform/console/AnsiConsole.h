#pragma once
// The ANSI console driver: a device driver the emulated PC may have loaded
// (machine option --ansi), as a DOS machine had one in its CONFIG.SYS. With
// it, what the console writes reads the ANSI/VT100 escape sequences that
// boards and BBSes send; without it the console is the run time's plain
// one, byte for byte.
//
// How it works
// - The console hands every byte it is to write to the driver, which feeds
//   its sequence reader (AnsiParser.h) and acts on what comes out: text in
//   the current pen at the console cursor, control bytes, and the sequences
//   of the table in AnsiSequences.cpp. All of it stays inside the console's
//   window (the terminal's rows 1-24): positions, the scroll region and
//   every erase are window-relative and clamped to it, so nothing ever
//   reaches a row outside it.
// - The pen (SGR colours and attributes) becomes PC attribute bytes in the
//   screen's 16 colours; SGR 0 gives back the console's own text attribute.
//   Text wraps as a VT100's does: a character in the last column leaves the
//   cursor there, and the next character goes to the next row.
// - The cursor is the screen's hardware cursor that the console and the UI
//   kit share; the driver's other state (pen, region, modes, tab stops,
//   saved cursor) is its own, so a menu that saves and restores the screen
//   leaves the driver as the sequences left it.
// - Answers to the far side (device status report, device attributes) go
//   into the keyboard buffer, as a DOS ANSI driver answers: the program
//   that reads the keys sends them on the line. An answer the BIOS buffer's
//   15 keys have no room for is dropped, as it would be on the PC.
// - Keys: a key code becomes the bytes that the driver's keypad sends for
//   it (ConsoleKeyBytes): with the driver loaded, the cursor keys, Home,
//   End, PgUp, PgDn, Ins, Del and F1-F4 become VT100/VT220 sequences
//   (cursor keys in the application form once the far side asks for it);
//   every other code, and every code without the driver, is its own byte.
#include <array>
#include <cstdint>

namespace pc {

// Loads (true) or removes the driver. Its state starts afresh either way.
void SetAnsiConsole(bool loaded);
bool AnsiConsoleLoaded();

// The bytes a key code sends on the line.
struct KeyBytes {
  std::array<uint8_t, 7> Bytes{};
  uint8_t Length = 0;
  const uint8_t* begin() const { return Bytes.data(); }
  const uint8_t* end() const { return Bytes.data() + Length; }
};
KeyBytes ConsoleKeyBytes(uint8_t code);

// For the console: one byte to write through the driver (the cursor is
// already inside the window), the console's (re)initialisation and a new
// window (both reset the driver's state but not its presence).
void AnsiWrite(uint8_t ch);
void AnsiConsoleStart();

}  // namespace pc
