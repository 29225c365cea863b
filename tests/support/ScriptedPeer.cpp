/*
 * Drives the script from two callbacks on the wire. Each byte the program sends is logged with its
 * time and may complete the front step, which then moves to a queue with its due time. That queue
 * is tried after each byte, each added step and each pump, so a delayed reply needs no further
 * bytes.
 */
#include "tests/support/ScriptedPeer.h"

namespace testsupport {

ScriptedPeer::ScriptedPeer(pc::TestWire& wire, pc::VirtualClock& clock)
    : wire_(wire), clock_(clock) {
  wire_.OnTransmit = [this](uint8_t b) { OnByte(b); };
  wire_.OnPump = [this] { SendDue(); };
}

ScriptedPeer::~ScriptedPeer() {
  wire_.OnTransmit = nullptr;
  wire_.OnPump = nullptr;
}

ScriptedPeer& ScriptedPeer::After(size_t bytes, Bytes reply, int64_t delayMs) {
  return After(bytes, nullptr, std::move(reply), delayMs);
}

ScriptedPeer& ScriptedPeer::After(size_t bytes, std::function<void()> action, Bytes reply,
                                  int64_t delayMs) {
  steps_.push_back({bytes, std::move(reply), delayMs, std::move(action)});
  Fire();  // a step with nothing left to wait for is due now
  return *this;
}

Bytes ScriptedPeer::HeardBytes() const {
  Bytes out;
  out.reserve(heard_.size());
  for (const HeardByte& h : heard_) out.push_back(h.Value);
  return out;
}

void ScriptedPeer::OnByte(uint8_t b) {
  heard_.push_back({b, clock_.ElapsedMs()});
  ++sinceStep_;
  Fire();
}

// Fires every step whose count of bytes has been reached.
void ScriptedPeer::Fire() {
  while (!steps_.empty() && sinceStep_ >= steps_.front().Bytes) {
    Step step = std::move(steps_.front());
    steps_.pop_front();
    // Bytes heard before their step was added still count: after 5 bytes, adding steps of 3 and 2
    // fires both at once.
    sinceStep_ -= step.Bytes;
    pending_.push_back(
        {clock_.ElapsedMs() + step.DelayMs, std::move(step.Reply), std::move(step.Action)});
  }
  SendDue();
}

void ScriptedPeer::SendDue() {
  // Replies keep the script's order: one due sooner waits behind a slower one at the front.
  while (!pending_.empty() && clock_.ElapsedMs() >= pending_.front().DueMs) {
    Pending due = std::move(pending_.front());
    pending_.pop_front();
    if (due.Action) due.Action();
    wire_.Send(due.Reply);
  }
}

}  // namespace testsupport
