/*
 * Transmit at one end hands the byte to Carry, which draws its fate and queues it for the other
 * side with the pump count at which it falls due. Receive there takes it from the front once the
 * shared count has got that far. Both ends advance that count, so one pump of each adds two. The
 * order of the random draws shapes the whole run: an added or moved draw changes what a seed
 * gives.
 */
#include "tests/faults/FaultyLink.h"

#include <stdlib.h>

#include <cstdio>

namespace faults {

FaultyLink::FaultyLink(uint64_t seed, double rate, uint32_t maxDelayPumps)
    : random_(seed), rate_(rate), maxDelay_(maxDelayPumps), trace_(getenv("ZUVUVE_FAULT_TRACE") != nullptr) {
  for (int side = 0; side < 2; ++side) {
    ends_[side].Link = this;
    ends_[side].Side = side;
  }
}

void FaultyLink::Trace(const char* what, int side, uint8_t byte) const {
  if (!trace_) return;
  std::fprintf(stderr, "%s %d %s %02X\n", TraceLabel ? TraceLabel().c_str() : "", side, what, byte);
}

void FaultyLink::Carry(int fromSide, uint8_t byte) {
  std::deque<InFlight>& queue = toSide_[1 - fromSide];
  ++counts_.Carried;
  // Set before the fate is drawn, so even a dropped byte keeps Busy true for a while.
  lastMove_ = pumps_;
  // A byte never overtakes the one before it.
  const uint64_t notBefore = queue.empty() ? pumps_ : std::max(pumps_, queue.back().DueAt);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  if (chance(random_) >= rate_) {
    Trace("sends", fromSide, byte);
    queue.push_back({byte, notBefore});
    return;
  }
  switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
    case 0:
      ++counts_.Corrupted;
      Trace("sends corrupted", fromSide, byte);
      queue.push_back({static_cast<uint8_t>(byte ^ std::uniform_int_distribution<int>(1, 255)(random_)),
                       notBefore});
      break;
    case 1:
      ++counts_.Dropped;
      Trace("sends dropped", fromSide, byte);
      break;
    case 2:
      ++counts_.Duplicated;
      Trace("sends twice", fromSide, byte);
      queue.push_back({byte, notBefore});
      queue.push_back({byte, notBefore});
      break;
    default:
      ++counts_.Delayed;
      Trace("sends delayed", fromSide, byte);
      // The hold also delays later bytes: due at 120, it makes one offered at pump 105 due at 120
      // too. maxDelay_ must be at least 1.
      queue.push_back({byte, notBefore + std::uniform_int_distribution<uint32_t>(1, maxDelay_)(random_)});
      break;
  }
}

bool FaultyLink::EndOfLink::Pump() {
  ++Link->pumps_;
  return false;
}

bool FaultyLink::EndOfLink::Receive(pc::RxByte& out) {
  std::deque<InFlight>& queue = Link->toSide_[Side];
  if (queue.empty() || queue.front().DueAt > Link->pumps_) return false;
  out = pc::RxByte{queue.front().Value, 0};
  Link->Trace("gets", Side, queue.front().Value);
  Link->lastMove_ = Link->pumps_;
  queue.pop_front();
  return true;
}

bool FaultyLink::EndOfLink::Transmit(uint8_t byte) {
  Link->Carry(Side, byte);
  // True even for a dropped byte, so the sender cannot tell.
  return true;
}

}  // namespace faults
