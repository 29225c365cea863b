#include "platform/QuickTurnaround.h"

#include "platform/Machine.h"

namespace pc {

namespace {
bool quick = false;
constexpr uint32_t DivisorClock = 115200;  // the UART's clock over 16
constexpr uint32_t MsPerSecond = 1000;
}  // namespace

void SetQuickTurnaround(bool on) { quick = on; }
bool QuickTurnaround() { return quick; }

uint32_t QuietTimeMs(int com) {
  uint32_t quiet = QuietFloorMs;
  if (com < 1 || com > ComCount) return quiet;
  Uart8250& uart = TheMachine().Com(com);
  if (const uint16_t divisor = uart.Divisor(); divisor != 0) {
    // Rounded up: QuietChars characters at DivisorClock / divisor baud.
    const uint32_t chars = (QuietChars * BitsPerChar * MsPerSecond * divisor + DivisorClock - 1) / DivisorClock;
    if (chars > quiet) quiet = chars;
  }
  if (const LineBackend* line = uart.Line(); line != nullptr && line->HeldBackMs() > quiet) {
    quiet = line->HeldBackMs();
  }
  return quiet;
}

}  // namespace pc
