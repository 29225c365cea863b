#pragma once
// The program's main sequence and its terminal: start-up of the screen and
// the port, the status bar on row 25, and the polling loop that carries keys
// to the serial port and received bytes to the screen.
//
// The terminal window is rows 1-24, written through the console; the status
// bar and everything else is written straight into the screen's cells. The
// loop handles at most one key and one received byte per pass, always on the
// port that PortSettings names at that moment.
#include <cstdint>
#include <string>

extern bool HostMode;       // every received byte is sent back
extern bool LocalEcho;      // every key sent is also shown
extern bool QuitRequested;  // the loop ends at its next test

// Status bar: blanks in light blue on light grey.
inline constexpr uint8_t StatusFg = 9;
inline constexpr uint8_t StatusBg = 7;
inline constexpr int StatusRow = 25;
inline constexpr int PortStatusColumn = 40;

void InitScreenAndPort();
// Opens the port PortSettings names (2048-byte rings, DTR and RTS raised), as
// at start-up and at every port change; the next ShowModemStatus then shows
// the new port's lines.
void OpenActivePort();
void ShowPortStatus();
// The same with a word after the settings ("COM2,2400,N,8,1 saved"), which
// the next ShowPortStatus takes away.
void ShowPortStatusWith(const std::string& word);
// When the host refused the line settings just programmed on the active port
// (the UART keeps them all the same), a message box names the port, the
// settings and the host's reason, until a key is pressed.
void TellLineRefusal();
// Draws the modem indicators when a line changed, and once after a port was
// opened, whatever changed.
void ShowModemStatus();
void ShowChar(uint8_t b);
void TerminalLoop();
bool EscPressed();

// The main program after the units' initialisation: menus, start-up, loop,
// and the cleared screen at the end. Returns when the user has quit.
void RunTerminal();

// Hands a key code to the menus; true when it was a menu key and the menu
// has run. Installed by the menus at start-up; none before.
using MenuKeyHandler = bool (*)(uint8_t code);
void SetMenuKeyHandler(MenuKeyHandler handler);
