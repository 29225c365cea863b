// The engine's purges: the driver's ComPurge, step for step (one-unit waits
// until one passes with nothing received), but they tell what they threw
// away.
//
// With the quick turnaround (ComQuietMs above 0) each of those waits is
// instead one of the port's quiet time on the clock's finer reading: a
// purge ends once the line has been quiet that long, wherever the clock's
// two-second step stands. What a purge reads and reports is the same.
#include "serial/Clock.h"
#include "serial/Com.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/private/XmInternal.h"
#include "transfer/private/XmRepeatScan.h"

namespace {
void Note(PurgeSeen& seen, uint8_t b) {
  if (seen.Count == 0) seen.First = b;
  if (seen.Count < UINT16_MAX) ++seen.Count;
  seen.Last = b;
  if (b != CAN) {
    seen.CanRun = 0;
  } else if (seen.CanRun < UINT16_MAX) {
    ++seen.CanRun;
  }
  if (seen.CanRun >= CancelHeardLength) seen.CanPair = true;
}

// XmTimedGet's wait with a deadline of quietMs on the finer clock: the
// abort watch is asked at every pass, and a watched wait that heard an
// abort answers false at once. A clock set back during the wait ends it.
bool QuietGet(uint16_t port, uint32_t quietMs, uint8_t& b) {
  XferChannel& c = ChannelOf(port);
  const int16_t p = ComPortOf(port);
  if (c.AbortHeard) return false;
  const ClockMillis start = ClockMs();
  const ClockMillis end = start + quietMs;
  ClockWakeAt(end);
  for (;;) {
    const ClockMillis now = ClockMs();
    if (now >= end || now < start) return false;
    if (const XmLook look = XmLookOnce(c, p, b); look != XmLook::Nothing) return look == XmLook::Byte;
  }
}

// One wait of a purge: a byte before the line has been quiet long enough.
bool PurgeGet(uint16_t port, uint32_t quietMs, uint8_t& b) {
  return quietMs == 0 ? XmTimedGet(port, 1, b) : QuietGet(port, quietMs, b);
}
}  // namespace

PurgeSeen XmPurge(uint16_t port) {
  PurgeSeen seen;
  const uint32_t quietMs = ComQuietMs(ComPortOf(port));
  uint8_t b = 0;
  while (PurgeGet(port, quietMs, b)) Note(seen, b);
  return seen;
}

PurgeSeen XmPurgeRepeats(uint16_t port, XmRepeatScan& scan) {
  PurgeSeen seen;
  const uint32_t quietMs = ComQuietMs(ComPortOf(port));
  bool finishing = false;  // the wait ran out inside a copy
  for (;;) {
    uint8_t b = 0;
    if (!PurgeGet(port, quietMs, b)) {
      if (finishing || !scan.InBlock() || XmAbortHeard(port)) return seen;
      finishing = true;
      continue;
    }
    Note(seen, b);
    scan.Feed(b);
    if (finishing && !scan.InBlock()) return seen;
  }
}
