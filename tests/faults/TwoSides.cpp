/*
 * Two host threads hand turn_ back and forth under mutex_, and the clock reads of the running side
 * drive the handover. Only the side holding the turn touches the machine and reads_.
 */
#include "tests/faults/TwoSides.h"

#include <thread>

#include "platform/Machine.h"
#include "tests/support/MachineFixture.h"

namespace faults {

namespace {
// Stays -1 on a thread that is not a side, whose clock reads then pass no turn.
thread_local int CurrentSide = -1;
}  // namespace

void TwoSides::Run(const std::function<void()>& first, const std::function<void()>& second) {
  pc::SetClockSource(this);
  {
    std::lock_guard lock(mutex_);
    turn_ = 0;
    done_[0] = done_[1] = false;
  }
  std::thread a([&] { Side(0, first); });
  std::thread b([&] { Side(1, second); });
  a.join();
  b.join();
  pc::SetClockSource(&clock_);
}

void TwoSides::Side(int me, const std::function<void()>& body) {
  CurrentSide = me;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return turn_ == me; });
  }
  try {
    body();
  } catch (const testsupport::ProgramEnded& e) {
    ended_[me] = e.Code;
  }
  std::lock_guard lock(mutex_);
  done_[me] = true;
  turn_ = 1 - me;
  changed_.notify_all();
}

void TwoSides::PassTurn(int me) {
  pc::Machine& m = pc::TheMachine();
  // The turn is kept until the next multiple of ReadsPerTurn: refused at read 8, tried again at
  // 16.
  if (!m.InterruptFlag() || m.HandlerDepth() != 0) return;
  std::unique_lock lock(mutex_);
  // A finished side would never hand the turn back.
  if (done_[1 - me]) return;
  turn_ = 1 - me;
  changed_.notify_all();
  changed_.wait(lock, [&] { return turn_ == me; });
}

pc::DosDateTime TwoSides::Read() {
  ++reads_;
  if (CurrentSide >= 0 && reads_ % ReadsPerTurn == 0) PassTurn(CurrentSide);
  if (busy_ && busy_() && reads_ % SlowReads != 0) return clock_.Peek();
  return clock_.Read();
}

}  // namespace faults
