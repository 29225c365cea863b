// The engine's waits: the driver's timed receive, step for step, with the
// port's abort watch asked at every pass, and the abort poll that takes
// what a watched wait heard.
#include "serial/Clock.h"
#include "serial/Com.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/XmInternal.h"

namespace {
constexpr ClockMillis ClockStepMs = 2000;  // one clock unit

// The floor of a wait has passed; else the idle sleep is told when it does.
bool PastFloor(ClockMillis floorEnd) {
  const ClockMillis now = ClockMs();
  if (now >= floorEnd || now < floorEnd - ClockStepMs) return true;  // or the clock was set back
  ClockWakeAt(floorEnd);
  return false;
}
}  // namespace

bool XmTimedGet(uint16_t port, uint16_t units, uint8_t& b) {
  XferChannel& c = ChannelOf(port);
  const int16_t p = ComPortOf(port);
  if (c.AbortHeard) return false;
  // With the quick turnaround a wait no longer starts just after a step of
  // the clock, where the purge before it used to end, so a deadline that
  // names a second that never comes (taken in the last seconds of a
  // minute) could end it within milliseconds: a block would go again
  // before its answer could have come. Such a wait lasts one step at least.
  const bool floored = units >= 2 && ComQuietMs(p) != 0;
  const ClockMillis floorEnd = floored ? ClockMs() + ClockStepMs : 0;
  const ClockTime deadline = ClockAfter(units);
  for (;;) {
    if (!ClockBefore(deadline) && (!floored || PastFloor(floorEnd))) return false;
    if (const XmLook look = XmLookOnce(c, p, b); look != XmLook::Nothing) return look == XmLook::Byte;
  }
}

XmLook XmLookOnce(XferChannel& c, int16_t comPort, uint8_t& b) {
  if (ComGetChar(comPort, b)) {
    ++c.BytesTaken;
    return XmLook::Byte;
  }
  if (c.WatchFn != nullptr && c.WatchFn() && c.AbortFn()) {
    c.AbortHeard = true;
    return XmLook::Abort;
  }
  return XmLook::Nothing;
}

bool XmPollAbort(uint16_t port) {
  XferChannel& c = ChannelOf(port);
  c.Aborted = c.AbortHeard || c.AbortFn();
  c.AbortHeard = false;
  return c.Aborted;
}

bool XmAbortHeard(uint16_t port) { return ChannelOf(port).AbortHeard; }
