#pragma once
// Waiting a short stretch of real time while the machine keeps running.
//
// DelayMs is a platform boundary that lasts: it keeps calling the machine's
// boundary (interrupts are served, backends pumped) until the host's
// monotonic clock has advanced by the time asked for, napping a millisecond
// at a time on the host between boundaries. It marks the machine busy while
// it waits, so the idle logic never puts the process to sleep past the end of
// the delay. The UI kit's animations (growing windows, revealed screens) are
// its users.
//
// Tests install a delay hook: every delay then passes one boundary, reports
// its length to the hook and returns at once, so animations cost no time and
// a test can look at the screen between their steps.
#include <cstdint>

namespace pc {

void DelayMs(uint32_t ms);

using DelayHook = void (*)(uint32_t ms);
// nullptr: delays wait for real again.
void SetDelayHook(DelayHook hook);

}  // namespace pc
