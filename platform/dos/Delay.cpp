/*
 * Waits by alternating machine boundaries and short sleeps until a deadline, or passes one
 * boundary and hands the length to an installed hook.
 */
#include "platform/dos/Delay.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Machine.h"

namespace pc {

namespace {
DelayHook delayHook = nullptr;
constexpr std::chrono::milliseconds NapLength{1};
}  // namespace

void SetDelayHook(DelayHook hook) { delayHook = hook; }

void DelayMs(uint32_t ms) {
  Machine& machine = TheMachine();
  if (delayHook) {
    machine.Boundary();
    delayHook(ms);
    return;
  }
  using Clock = std::chrono::steady_clock;
  // Fixed once, so time spent inside boundaries counts towards the delay.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    machine.NoteActivity();  // a waiting foreground, not an idle one
    machine.Boundary();
    const Clock::time_point now = Clock::now();
    // Tested after the boundary, so a delay of 0 still passes one.
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, NapLength));
  }
}

}  // namespace pc
