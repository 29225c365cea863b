#pragma once
// Two foreground programs on the one emulated PC, each on its own port: a
// sender on COM1 and a receiver on COM2, say, wired back to back. They run
// on two host threads that strictly take turns, so only one ever runs: the
// machine stays single-threaded, as the emulation requires.
//
// How it works
// - The turn passes at a read of the DOS clock, every few reads: every wait
//   of the engine polls the clock, so neither side can keep the turn while
//   it waits for the other. A turn never passes inside an interrupt service
//   or while the foreground has interrupts disabled, so each side finds the
//   processor as a foreground between two instructions left it.
// - The clock is a virtual clock that both sides read; their waits measure
//   the same time. While bytes are on the line or in a ring (Busy), it moves 1 ms only
//   every SlowReads reads, so that a block crosses the line in about the
//   time it takes at 19200 bit/s and the sender's 2-unit wait for the
//   answer does not run out while the block is still on its way; while the
//   line is quiet, 1 ms a read, so time-outs pass quickly. Interrupts of
//   both ports are served whoever's turn it is.
// - When one side has finished, the other runs alone to its end.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/dos/DosClock.h"

namespace faults {

class TwoSides final : public pc::ClockSource {
 public:
  static constexpr int ReadsPerTurn = 8;
  static constexpr int SlowReads = 10;

  TwoSides(pc::VirtualClock& clock, std::function<bool()> busy)
      : clock_(clock), busy_(std::move(busy)) {}

  // Runs both to their ends. A program end (Halt, runtime error) inside a
  // side ends that side; its code is kept.
  void Run(const std::function<void()>& first, const std::function<void()>& second);
  std::optional<int> EndedWith(int side) const { return ended_[side]; }

  // ClockSource: the virtual clock, and a change of turn now and then.
  pc::DosDateTime Read() override;
  int64_t MsUntilNextSecond() const override { return 0; }
  bool IsVirtual() const override { return true; }

 private:
  void Side(int me, const std::function<void()>& body);
  void PassTurn(int me);

  pc::VirtualClock& clock_;
  std::function<bool()> busy_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int turn_ = 0;
  bool done_[2] = {false, false};
  std::optional<int> ended_[2];
  uint64_t reads_ = 0;
};

}  // namespace faults
