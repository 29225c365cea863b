#pragma once
// Sleeping while the foreground busy-polls and nothing happens.
//
// How it works
// - The machine tells the policy at each top-level boundary whether
//   anything changed (a byte, a key, an interrupt, a new clock value), and
//   marks the quiet poll boundaries of a foreground that did nothing else
//   between them with nothing in flight (Polled: see Machine.h). A few of
//   those in a row mean the foreground can only wait: the policy sleeps
//   then, a few microseconds after the last news. Any other run of quiet
//   boundaries (a foreground polling a UART register, say) sleeps only
//   once it is long enough in count and in time.
// - Then the policy flushes every host line's output, looks whether news is
//   there already when a read since the last sleep was big (a poll that
//   does not wait: a flood between two reads of its line is no idling), and
//   only if not lets the host terminal do its
//   due work (HostTerminalSleepLimitMs: the screen, a lone ESC) and blocks
//   in poll() on all that can bring news: each line's
//   descriptors, the host terminal's input, and the descriptors registered
//   here. If the foreground has been reading the DOS clock, the sleep ends
//   no later than the clock's next change of value (on the tests' virtual
//   clock it does not sleep at all). Host serial devices, whose modem lines
//   cannot be waited for, cap the sleep while they are attached. Nothing
//   else wakes it: there is no fixed period.
// - After the sleep every host line touches its descriptors at the next
//   boundary, so whatever woke the machine reaches the UART at once.
// - A registered descriptor that reports hangup or error is dropped, and
//   one that keeps waking the machine while nothing happens is left out
//   until something does, so a dead input cannot turn the sleep into a spin.
#include <poll.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/Machine.h"

namespace pc {

// The DOS clock's part; by default the DOS clock services (DosClock.h).
struct IdleClockHooks {
  // Milliseconds until the clock's value next changes, rounded up; -1 when
  // unknown (then the clock does not limit the sleep).
  int (*MsUntilChange)() = nullptr;
  // True when the foreground read the clock since the previous call; clears.
  bool (*TakeClockRead)() = nullptr;
};

// A sleep comes after QuietPolls polls in a row that found nothing, or
// after a run of quiet boundaries that passes both other limits. The time
// limit matters there: a foreground that works through many quiet platform
// calls (a long directory search, say) is not polling, and a sleep there
// would stall it until the next input; a few milliseconds of such work are
// never mistaken for idling.
struct IdleTuning {
  uint32_t QuietBoundaries = 512;  // at least this many quiet boundaries in a row
  uint64_t QuietMicros = 2000;     // spanning at least this long
  uint32_t QuietPolls = 16;        // or this many polls in a row that can only wait
};

IdleClockHooks DosClockHooks();

class HostIdle final : public IdlePolicy {
 public:
  // A busy machine's quiet boundaries are mostly counted by the machine
  // itself (QuietCredit): this is told only at the boundaries where the
  // streak can do more than count.
  void Quiet() override {
    TakeUntold();
    polls_ = 0;
    CountQuiet();
    GrantCredit();
  }
  void Polled() override;
  // Told at every byte of a flood: inline where the machine's call is
  // resolved.
  void Active() override {
    streak_ = 0;
    polls_ = 0;
    activeSinceSleep_ = true;
    QuietUntold = 0;
    QuietCredit = tuning_.QuietBoundaries != 0 ? tuning_.QuietBoundaries - 1 : 0;
  }

  // Host descriptors to wait on for input besides the lines' own.
  void AddDescriptor(int fd);
  void RemoveDescriptor(int fd);
  void SetClockHooks(IdleClockHooks hooks) { clock_ = hooks; }
  void SetTuning(IdleTuning tuning) {
    tuning_ = tuning;
    QuietCredit = 0;
  }

  // How often the machine has slept, and how many of those sleeps ended by
  // their time limit rather than by a descriptor.
  uint64_t Sleeps() const { return sleeps_; }
  uint64_t TimedWakes() const { return timedWakes_; }

 private:
  struct Watched {
    int Fd;
    bool Ended = false;
    int Strikes = 0;    // sleeps it ended while nothing followed
    bool Fired = false; // it ended the last sleep
  };
  static constexpr int MaxStrikes = 3;
  static constexpr uint32_t TimeCheckMask = 63;

  // One more quiet boundary in the long run.
  void CountQuiet() {
    if (++streak_ >= tuning_.QuietBoundaries) LongStreak();
  }
  // The quiet boundaries the machine counted came before this call: each
  // would have ended a run of polls and lengthened the streak.
  void TakeUntold() {
    if (QuietUntold == 0) return;
    streak_ += std::exchange(QuietUntold, 0);
    polls_ = 0;
  }
  // The machine may count the quiet boundaries up to the next one at which
  // CountQuiet does more than count (the streak reaching QuietBoundaries,
  // then every TimeCheckMask + 1 more): counted in a sum, they come to the
  // same as told one by one.
  void GrantCredit() {
    const uint64_t next = streak_ < tuning_.QuietBoundaries ? tuning_.QuietBoundaries : (streak_ | TimeCheckMask) + 1;
    QuietCredit = static_cast<uint32_t>(next - 1 - streak_);
  }
  // The host clock is read only once a streak is long: a busy machine breaks
  // its streaks every few boundaries and should not pay for a clock read each.
  void LongStreak();
  void Sleep();

  std::vector<Watched> watched_;
  std::vector<pollfd> set_;
  IdleClockHooks clock_ = DosClockHooks();
  IdleTuning tuning_;
  uint64_t streak_ = 0;
  uint32_t polls_ = 0;  // Polled in a row
  uint64_t streakStart_ = 0;
  bool activeSinceSleep_ = true;
  uint64_t sleeps_ = 0;
  uint64_t timedWakes_ = 0;
  uint64_t bigReadsSeen_ = 0;  // host::BigReads() at the last sleep
};

HostIdle& TheHostIdle();

// Makes TheHostIdle the machine's idle policy.
void InstallHostIdle();

}  // namespace pc
