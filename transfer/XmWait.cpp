// The engine's waits: the driver's timed receive, step for step, with the
// port's abort watch asked at every pass, and the abort poll that takes
// what a watched wait heard.
#include "serial/Clock.h"
#include "serial/Com.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/XmInternal.h"

bool XmTimedGet(uint16_t port, uint16_t units, uint8_t& b) {
  XferChannel& c = ChannelOf(port);
  const int16_t p = ComPortOf(port);
  if (c.AbortHeard) return false;
  const ClockTime deadline = ClockAfter(units);
  for (;;) {
    if (!ClockBefore(deadline)) return false;
    if (ComGetChar(p, b)) {
      ++c.BytesTaken;
      return true;
    }
    if (c.WatchFn != nullptr && c.WatchFn() && c.AbortFn()) {
      c.AbortHeard = true;
      return false;
    }
  }
}

bool XmPollAbort(uint16_t port) {
  XferChannel& c = ChannelOf(port);
  c.Aborted = c.AbortHeard || c.AbortFn();
  c.AbortHeard = false;
  return c.Aborted;
}

bool XmAbortHeard(uint16_t port) { return ChannelOf(port).AbortHeard; }
