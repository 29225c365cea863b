/*
 * Keeps one process-wide flag and works out a port's quiet time afresh on each call, so a changed
 * divisor or line counts at the next one.
 */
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
  // A number outside the range gets the bare floor and never reaches Com().
  if (com < 1 || com > ComCount) return quiet;
  Uart8250& uart = TheMachine().Com(com);
  const LineBackend* line = uart.Line();
  uint32_t speed = line != nullptr ? line->RealSpeed() : 0;
  // Divisor 12 gives 9600, hence 200000 / 9600, rounded up to 21 ms; a zero divisor must not be
  // divided by and leaves speed 0, which skips the character term.
  if (speed == 0 && uart.Divisor() != 0) speed = DivisorClock / uart.Divisor();
  if (speed != 0) {
    // Rounded up: QuietChars characters at that speed.
    const uint32_t chars = (QuietChars * BitsPerChar * MsPerSecond + speed - 1) / speed;
    if (chars > quiet) quiet = chars;
  }
  if (line != nullptr && line->HeldBackMs() > quiet) quiet = line->HeldBackMs();
  return quiet;
}

}  // namespace pc
