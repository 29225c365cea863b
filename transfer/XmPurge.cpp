// The engine's purge: the driver's ComPurge, step for step (one-unit waits
// until one passes with nothing received), but it tells what it threw away.
#include "serial/Clock.h"
#include "transfer/private/XmInternal.h"

PurgeSeen XmPurge(uint16_t port) {
  PurgeSeen seen;
  uint8_t b = 0;
  while (ComTimedGet(ComPortOf(port), 1, b)) {
    if (seen.Count == 0) seen.First = b;
    if (seen.Count < UINT16_MAX) ++seen.Count;
  }
  return seen;
}
