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
// - Underline (SGR 4) has no bit in the PC's attribute byte: the driver
//   keeps a mark beside each cell it writes, with the cell it wrote, and a
//   mark counts only while the cell still holds just that (AnsiShownMarks).
//   So the screen holds what the PC's would, a menu drawn over underlined
//   text hides the underline and the screen it gives back shows it again.
// - Answers to the far side (device status report, device attributes) go
//   into the keyboard buffer, as a DOS ANSI driver answers: the program
//   that reads the keys sends them on the line. An answer the BIOS buffer's
//   15 keys have no room for is dropped, as it would be on the PC.
// - Keys (AnsiKeypad.cpp): a key code becomes the bytes that the driver's
//   keypad sends for the key it was read from (ConsoleKeyBytes): with the
//   driver loaded, the cursor keys (in the application form once the far
//   side asks for it), Home, End, PgUp, PgDn, Ins, Del, F1-F9, F11, F12,
//   Shift-Tab and the Shift- and Ctrl-cursor keys become the sequences a
//   VT220 or xterm sends, and Backspace sends DEL as theirs do; every other
//   code, and every code without the driver, is its own byte. The byte
//   Backspace sends can be chosen (SetBackspaceByte) with or without it.
#include <array>
#include <cstdint>

#include "platform/console/Keyboard.h"
#include "platform/console/Screen.h"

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
// For KbdGetKey: the code of a key it would skip but the keypad sends a
// sequence for (Ctrl-Up and Ctrl-Down read as Up and Down, the keypad
// tells them apart by the key), 0 for every other key or without the driver.
uint8_t ConsoleKeyCode(const BiosKey& key);

// The byte the Backspace key sends (ASCII BS 0x08 or DEL 0x7F); 0: the
// keypad's own, DEL with the driver and BS, the program's, without it.
// Kept when the driver is loaded or removed.
inline constexpr uint8_t BackspaceBs = 0x08;
inline constexpr uint8_t BackspaceDel = 0x7F;
void SetBackspaceByte(uint8_t byte);

// For the renderer: the marks of the visible screen's cells that still
// hold what the driver wrote with them; none without the driver. False
// when there are none.
bool AnsiShownMarks(CellMarks& out);

// For the console: one byte to write through the driver (the cursor is
// already inside the window), the console's (re)initialisation and a new
// window (both reset the driver's state but not its presence).
void AnsiWrite(uint8_t ch);
void AnsiConsoleStart();

}  // namespace pc
