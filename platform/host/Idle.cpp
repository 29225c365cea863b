#include "platform/host/Idle.h"

#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/dos/DosClock.h"
#include "platform/host/HostTerminal.h"
#include "platform/backends/FdStream.h"
#include "platform/backends/HostClock.h"

namespace pc {

namespace {

int Sooner(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

constexpr short Trouble = POLLHUP | POLLERR | POLLNVAL;

uint64_t clockReadsSeen = 0;

bool DosClockWasRead() {
  const uint64_t reads = ClockReadCount();
  return std::exchange(clockReadsSeen, reads) != reads;
}

int DosClockMsUntilChange() {
  if (ClockIsVirtual()) return 0;  // it moves by reads, not by host time
  return static_cast<int>(std::clamp<int64_t>(MsUntilClockChange(), 0, 24 * 3600 * 1000));
}

}  // namespace

IdleClockHooks DosClockHooks() { return {DosClockMsUntilChange, DosClockWasRead}; }

HostIdle& TheHostIdle() {
  static HostIdle idle;
  return idle;
}

void InstallHostIdle() { TheMachine().SetIdlePolicy(&TheHostIdle()); }

void HostIdle::AddDescriptor(int fd) {
  for (const Watched& w : watched_) {
    if (w.Fd == fd) return;
  }
  watched_.push_back(Watched{.Fd = fd});
}

void HostIdle::RemoveDescriptor(int fd) {
  std::erase_if(watched_, [fd](const Watched& w) { return w.Fd == fd; });
}

void HostIdle::Polled() {
  TakeUntold();
  if (++polls_ < tuning_.QuietPolls) {
    CountQuiet();
  } else {
    Sleep();
    polls_ = 0;
    streak_ = 0;
  }
  GrantCredit();
}

void HostIdle::LongStreak() {
  if (streak_ == tuning_.QuietBoundaries) {
    streakStart_ = host::NowMicros();
    return;
  }
  if ((streak_ & TimeCheckMask) != 0) return;
  if (host::NowMicros() - streakStart_ < tuning_.QuietMicros) return;
  Sleep();
  streak_ = 0;
  polls_ = 0;
}

void HostIdle::Sleep() {
  // A registered descriptor that woke us last time without anything coming
  // of it earns a strike; enough strikes and it sits out until activity.
  for (Watched& w : watched_) {
    if (activeSinceSleep_) {
      w.Strikes = 0;
    } else if (w.Fired) {
      ++w.Strikes;
    }
    w.Fired = false;
  }
  activeSinceSleep_ = false;

  set_.clear();
  int timeoutMs = -1;
  LineBackend* lines[ComCount] = {};
  for (int n = 1; n <= ComCount; ++n) {
    LineBackend* line = TheMachine().Com(n).Line();
    if (!line) continue;
    lines[n - 1] = line;
    line->Flush();
    line->AddWaits(set_);
    timeoutMs = Sooner(timeoutMs, line->MaxSleepMs());
  }
  size_t terminalAt = SIZE_MAX;
  if (const int fd = HostInputDescriptor(); fd >= 0) {
    terminalAt = set_.size();
    set_.push_back({fd, POLLIN, 0});
  }
  if (const int fd = HostSignalDescriptor(); fd >= 0) set_.push_back({fd, POLLIN, 0});
  const size_t firstWatched = set_.size();
  for (const Watched& w : watched_) {
    if (!w.Ended && w.Strikes < MaxStrikes) set_.push_back({w.Fd, POLLIN, 0});
  }
  if (clock_.TakeClockRead && clock_.MsUntilChange && clock_.TakeClockRead()) {
    timeoutMs = Sooner(timeoutMs, clock_.MsUntilChange());
  }

  ++sleeps_;
  // News may be there already (a flood between two reads of its line):
  // then the machine does not wait, and the screen keeps to its pacer.
  // Only a big read since the last sleep hints at that; after short reads
  // the descriptors were drained, and a line at a real line's pace would pay
  // a look for nothing at every chunk.
  int ready = 0;
  const uint64_t bigReads = host::BigReads();
  if (bigReads != bigReadsSeen_) ready = poll(set_.data(), set_.size(), 0);
  bigReadsSeen_ = bigReads;
  const bool waited = ready == 0;
  if (waited) {
    timeoutMs = Sooner(timeoutMs, HostTerminalSleepLimitMs());
    if (timeoutMs != 0) ready = poll(set_.data(), set_.size(), timeoutMs);
  }
  if (ready == 0) ++timedWakes_;
  if (ready > 0) {
    for (size_t i = firstWatched; i < set_.size(); ++i) {
      if (!set_[i].revents) continue;
      for (Watched& w : watched_) {
        if (w.Fd != set_[i].fd) continue;
        w.Fired = true;
        if (set_[i].revents & Trouble) w.Ended = true;
      }
    }
  }
  if (terminalAt != SIZE_MAX) HostTerminalWoke(ready > 0 && set_[terminalAt].revents != 0, waited);
  for (LineBackend* line : lines) {
    if (line) line->WakeUp();
  }
  TheMachine().PumpSoon();  // the lines look at their descriptors at the next boundary
}

}  // namespace pc
