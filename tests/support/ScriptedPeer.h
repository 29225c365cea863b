#pragma once
// A scripted far end on a test wire, for tests of the protocol engines.
//
// The script is a list of steps. Each step waits until the program has put a
// given number of further bytes on the line (counted from where the step
// before it fired), then, after an optional delay on the virtual clock,
// sends its reply. A step with no reply stays silent at that point, which is
// how a test makes the peer ignore a prompt. Everything the program sent is
// kept with the virtual time at which the line took it, so tests can check
// the exact bytes and the spacing of prompts.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/dos/DosClock.h"
#include "platform/backends/TestWire.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A byte the program put on the line, and when (virtual ms since the clock
// was last set).
struct HeardByte {
  uint8_t Value;
  int64_t AtMs;
};

class ScriptedPeer {
 public:
  ScriptedPeer(pc::TestWire& wire, pc::VirtualClock& clock);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // After `bytes` more bytes from the program, send `reply` `delayMs` later.
  ScriptedPeer& After(size_t bytes, Bytes reply, int64_t delayMs = 0);
  // The same, and just before the reply goes out `action` runs: what the far
  // side's world does meanwhile (another program making a file, ...).
  ScriptedPeer& After(size_t bytes, std::function<void()> action, Bytes reply, int64_t delayMs = 0);
  // Right away (or `delayMs` from now), before the program sends anything.
  ScriptedPeer& Now(Bytes reply, int64_t delayMs = 0) { return After(0, std::move(reply), delayMs); }

  // Every step has fired and its reply has gone onto the wire.
  bool Done() const { return steps_.empty() && pending_.empty(); }
  size_t StepsLeft() const { return steps_.size() + pending_.size(); }

  const std::vector<HeardByte>& Heard() const { return heard_; }
  Bytes HeardBytes() const;

 private:
  struct Step {
    size_t Bytes;
    testsupport::Bytes Reply;
    int64_t DelayMs;
    std::function<void()> Action;
  };
  struct Pending {
    int64_t DueMs;
    testsupport::Bytes Reply;
    std::function<void()> Action;
  };
  void OnByte(uint8_t b);
  void Fire();
  void SendDue();

  pc::TestWire& wire_;
  pc::VirtualClock& clock_;
  std::deque<Step> steps_;
  std::deque<Pending> pending_;
  size_t sinceStep_ = 0;  // program bytes since the last step fired
  std::vector<HeardByte> heard_;
};

}  // namespace testsupport
