#include "terminal/Terminal.h"

#include <string>

#include "platform/console/AnsiConsole.h"
#include "platform/console/Console.h"
#include "platform/console/Keyboard.h"
#include "platform/dos/RunTime.h"
#include "platform/host/LineRefusals.h"
#include "platform/ui/UiKit.h"
#include "serial/Com.h"
#include "terminal/Settings.h"
#include "terminal/MessageBox.h"
#include "terminal/TransfersZmodem.h"

bool HostMode = false;
bool LocalEcho = false;
bool QuitRequested = false;

namespace {

constexpr int16_t RingSize = 2048;
constexpr int TerminalRows = 24;
constexpr uint8_t Escape = 27;
constexpr uint8_t ExtendedKeyPrefix = 0;

// Modem indicators on row 25: column, MSR bit, text.
struct Indicator {
  int Column;
  uint8_t Bit;
  const char* Text;
};
constexpr Indicator Indicators[] = {
    {2, MsrDcd, "DCD"}, {6, MsrCts, "CTS"}, {10, MsrDsr, "DSR"}, {14, MsrRi, "RI "}};

// The port status field ends before the menu hint at column 65, however long
// a damaged settings record makes the text.
constexpr size_t PortStatusMost = 64 - PortStatusColumn + 1;

MenuKeyHandler menuKeyHandler = nullptr;
size_t shownPortStatusLength = 0;
// A port was opened since the indicators were last drawn: they show its
// lines at the next look, changed or not, and not those of the port before.
bool modemLinesDue = false;

std::string PortStatusText() {
  std::string text;
  if (PortSettings.port >= 1 && PortSettings.port <= 4) {
    text = "COM" + std::to_string(PortSettings.port) + ",";
  }
  text += NumText(PortSettings.baud) + "," + std::string(1, PortSettings.parity) + "," +
          NumText(PortSettings.dataBits) + "," + NumText(PortSettings.stopBits);
  return text;
}

}  // namespace

void SetMenuKeyHandler(MenuKeyHandler handler) { menuKeyHandler = handler; }

void InitScreenAndPort() {
  Window(1, 1, 80, TerminalRows);
  ScrClearArea(1, 1, 80, 25, 15, 0);
  ScrClearRow(StatusRow, StatusFg, StatusBg);
  ScrWriteText(65, StatusRow, "F10 FOR MENU");
  shownPortStatusLength = 0;
  HostMode = false;
  LocalEcho = false;
  QuitRequested = false;
  PortSettings = DefaultPortSettings;
  LoadSettings();
  OpenActivePort();
}

void OpenActivePort() {
  ComOpen(PortSettings.port, PortSettings.baud, PortSettings.parity, PortSettings.dataBits,
          PortSettings.stopBits, RingSize, RingSize, true);
  modemLinesDue = true;
}

void ShowPortStatus() { ShowPortStatusWith(""); }

void ShowPortStatusWith(const std::string& word) {
  uint8_t x = 0, y = 0, top = 0, bottom = 0;
  CurRead(x, y, top, bottom);
  CurHide();
  std::string text = PortStatusText();
  if (!word.empty()) text += " " + word;
  text = text.substr(0, PortStatusMost);
  // Blank what a longer earlier text covered, so the field reads exactly the
  // current settings.
  const size_t length = text.size();
  if (shownPortStatusLength > length) text.append(shownPortStatusLength - length, ' ');
  ScrWriteText(PortStatusColumn, StatusRow, text);
  shownPortStatusLength = length;
  CurPlace(x, y);
  CurNormal();
}

void ShowModemStatus() {
  const uint8_t s = ComModemStatus(PortSettings.port);
  if ((s & MsrChangeBits) == 0 && !modemLinesDue) return;
  modemLinesDue = false;
  uint8_t x = 0, y = 0, top = 0, bottom = 0;
  CurRead(x, y, top, bottom);
  CurHide();
  for (const Indicator& indicator : Indicators) {
    ScrWriteText(indicator.Column, StatusRow, (s & indicator.Bit) ? indicator.Text : "   ");
  }
  CurPlace(x, y);
  CurNormal();
}

namespace {

// A key code goes out as the bytes the console's keypad gives it: its own
// byte, or with the machine's ANSI driver a VT100 sequence for the cursor
// and editing keys and F1-F4. Local echo shows what was sent.
void SendKey(uint8_t code) {
  const pc::KeyBytes bytes = pc::ConsoleKeyBytes(code);
  for (uint8_t b : bytes) ComPutChar(PortSettings.port, b);
  if (LocalEcho) {
    for (uint8_t b : bytes) ShowChar(b);
  }
}

}  // namespace

void TellLineRefusal() {
  std::string text;
  if (pc::TakeLineRefusalText(PortSettings.port, text)) ShowMessage(text);
}

void ShowChar(uint8_t b) {
  ConsoleWrite(b);
  ConsoleFlush();
  if (const uint16_t result = ConsoleIoResult()) RunError(result);
}

void TerminalLoop() {
  CurGoto(1, 1);
  while (!QuitRequested) {
    if (KeyPressed()) {
      const uint8_t code = KbdGetKey();
      if (!(menuKeyHandler && menuKeyHandler(code))) SendKey(code);
    }
    uint8_t b = 0;
    if (ComGetChar(PortSettings.port, b)) {
      ShowChar(b);
      if (HostMode) ComPutChar(PortSettings.port, b);
      WatchForZmodem(b);
    }
    ShowModemStatus();
  }
}

bool EscPressed() {
  if (!KeyPressed()) return false;
  uint8_t b = ReadKey();
  if (b == ExtendedKeyPrefix) b = ReadKey();
  return b == Escape;
}

void RunTerminal() {
  InitScreenAndPort();
  ShowPortStatus();
  TellLineRefusal();
  TerminalLoop();
  ScrClearArea(1, 1, 80, 25, 7, 0);
}
