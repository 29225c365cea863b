#include "serial/Clock.h"

#include "platform/dos/DosClock.h"
#include "platform/Machine.h"
#include "platform/QuickTurnaround.h"
#include "serial/Com.h"
#include "serial/private/PortBlock.h"

namespace {

struct DosDate {
  uint16_t Year = 0;
  uint8_t Month = 0;
  uint8_t Day = 0;
  friend bool operator==(const DosDate&, const DosDate&) = default;
};

DosDate ReadDate() {
  DosDate d;
  uint8_t dayOfWeek = 0;
  GetDate(d.Year, d.Month, d.Day, dayOfWeek);
  return d;
}

}  // namespace

ClockTime ClockNow() {
  // Date, time, date again: if midnight fell between the readings the two
  // dates differ and the time may belong to either day, so read again. Taken
  // the other way (old time with the new date) the value would lie nearly a
  // day ahead, and a deadline made from it would last as long.
  DosDate date = ReadDate();
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
  for (;;) {
    GetTime(hour, minute, second, hundredths);
    const DosDate after = ReadDate();
    if (after == date) break;
    date = after;
  }
  return PackClockTime(date.Year, date.Month, date.Day, hour, minute, second);
}

ClockTime ClockAfter(uint16_t units) {
  // Unsigned arithmetic: the same bits as the plain signed addition, without
  // overflow once the year field reaches the top bit.
  return static_cast<ClockTime>(static_cast<uint32_t>(ClockNow()) + units);
}

bool ClockBefore(ClockTime deadline) {
  // Compared as unsigned 32-bit values. Up to the end of 2043 the year field
  // leaves the top bit clear, both values are non-negative and the answer is
  // that of a signed comparison. From 2044 the top bit is set and a signed
  // comparison would put every later time below any earlier deadline, so a
  // deadline taken before that new year would never pass; unsigned, the
  // packed value keeps growing through 2107, the last year it can hold.
  return static_cast<uint32_t>(ClockNow()) < static_cast<uint32_t>(deadline);
}

bool ComTimedGet(int16_t port, uint16_t units, uint8_t& b) {
  const ClockTime deadline = ClockAfter(units);
  while (ClockBefore(deadline)) {
    if (ComGetChar(port, b)) return true;
  }
  return false;
}

void ComPurge(int16_t port) {
  uint8_t scratch = 0;
  while (ComTimedGet(port, 1, scratch)) {
  }
}

ClockMillis ClockMs() { return pc::ReadDosClockMs(); }

void ClockWakeAt(ClockMillis at) { pc::SetDosClockAlarm(at); }

uint32_t ComQuietMs(int16_t port) {
  if (!pc::QuickTurnaround()) return 0;
  // The COM port whose UART the port's block drives.
  int com = 0;
  if (const PortBlock* block = FindPort(port); block != nullptr) {
    for (int n = 1; n <= pc::ComCount; ++n) {
      if (pc::ComPorts[n - 1].Base == block->BaseAddress) com = n;
    }
  }
  return pc::QuietTimeMs(com);
}
