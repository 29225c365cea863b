#pragma once
// A line between two emulated UARTs that damages what it carries: each byte,
// in either direction, is with a given probability corrupted (XOR with a
// random non-zero value), dropped, sent twice, or held back for a while
// (everything behind it waits too, as on a real line). A seeded generator
// makes every run reproducible.
//
// Time on the link is counted in pumps: both ends are pumped at every
// machine boundary.
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>

#include "platform/LineBackend.h"

namespace faults {

struct FaultCounts {
  uint64_t Carried = 0;  // bytes offered to the link
  uint64_t Corrupted = 0;
  uint64_t Dropped = 0;
  uint64_t Duplicated = 0;
  uint64_t Delayed = 0;
  uint64_t Faults() const { return Corrupted + Dropped + Duplicated + Delayed; }
};

class FaultyLink {
 public:
  // rate: probability that a byte meets a fault, the four kinds equally
  // likely. maxDelayPumps: the longest hold of a delayed byte.
  FaultyLink(uint64_t seed, double rate, uint32_t maxDelayPumps = 3000);

  pc::LineBackend& End(int side) { return ends_[side]; }
  const FaultCounts& Counts() const { return counts_; }
  // Bytes are on their way, or were lately.
  bool Busy() const { return !toSide_[0].empty() || !toSide_[1].empty() || pumps_ - lastMove_ < QuietPumps; }
  static constexpr uint64_t QuietPumps = 64;
  // With ZUVUVE_FAULT_TRACE set, every byte offered and delivered is printed
  // with this label (the virtual time, say) in front.
  std::function<std::string()> TraceLabel;

 private:
  struct InFlight {
    uint8_t Value;
    uint64_t DueAt;  // pump count from which the far end may take it
  };
  class EndOfLink final : public pc::LineBackend {
   public:
    FaultyLink* Link = nullptr;
    int Side = 0;
    bool Pump() override;
    bool Receive(pc::RxByte& out) override;
    bool Transmit(uint8_t byte) override;
    pc::ModemInputs ReadModemInputs() override { return {true, true, false, true}; }
    void SetModemOutputs(bool, bool) override {}
    int ApplyLineSettings(const pc::LineSettings&) override { return 0; }
    std::string Describe() const override { return "faulty link"; }
  };

  void Carry(int fromSide, uint8_t byte);
  void Trace(const char* what, int side, uint8_t byte) const;

  EndOfLink ends_[2];
  std::deque<InFlight> toSide_[2];
  std::mt19937_64 random_;
  double rate_;
  uint32_t maxDelay_;
  uint64_t pumps_ = 0;
  uint64_t lastMove_ = 0;
  FaultCounts counts_;
  bool trace_ = false;
};

}  // namespace faults
