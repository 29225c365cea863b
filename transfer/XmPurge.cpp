// The engine's purges: the driver's ComPurge, step for step (one-unit waits
// until one passes with nothing received), but they tell what they threw
// away.
#include "serial/Clock.h"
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
}  // namespace

PurgeSeen XmPurge(uint16_t port) {
  PurgeSeen seen;
  uint8_t b = 0;
  while (XmTimedGet(port, 1, b)) Note(seen, b);
  return seen;
}

PurgeSeen XmPurgeRepeats(uint16_t port, XmRepeatScan& scan) {
  PurgeSeen seen;
  bool finishing = false;  // the step changed inside a copy
  for (;;) {
    uint8_t b = 0;
    if (!XmTimedGet(port, 1, b)) {
      if (finishing || !scan.InBlock() || XmAbortHeard(port)) return seen;
      finishing = true;
      continue;
    }
    Note(seen, b);
    scan.Feed(b);
    if (finishing && !scan.InBlock()) return seen;
  }
}
