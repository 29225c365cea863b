#pragma once
// Host time for the backends and the idle logic, and the pacing rule that
// keeps system calls off the emulation's hot path.
//
// Platform boundaries can come tens of millions of times a second. A pty,
// TCP or stdio line therefore has the machine call its Pump only at every
// HostLinePumpPeriod-th boundary (a device, whose modem lines are polled by
// count, at each); a line works from its own buffers, and touches
// its descriptors only when an IoPace says so: at most once per interval,
// with the clock itself looked at only every 16th call. After the machine
// has slept in poll(), Force() makes the very next call due and the idle
// logic has the machine pump at the next boundary, so a byte that woke the
// machine is read at once.
#include <cstdint>

namespace pc::host {

// Foreground boundaries between two calls of a pty, TCP or stdio line's Pump.
inline constexpr uint32_t HostLinePumpPeriod = 16;

// Monotonic microseconds. Tests may install their own source.
uint64_t NowMicros();
using MicrosSource = uint64_t (*)();
void SetMicrosSource(MicrosSource source);  // nullptr: the host's clock

class IoPace {
 public:
  explicit IoPace(uint64_t intervalUs) : intervalUs_(intervalUs) {}

  bool Due() {
    if (forced_) {
      forced_ = false;
      last_ = NowMicros();
      return true;
    }
    if ((++calls_ & CallMask) != 0) return false;
    const uint64_t now = NowMicros();
    if (now - last_ < intervalUs_) return false;
    last_ = now;
    return true;
  }
  void Force() { forced_ = true; }
  // Due at the next call if the interval has passed since it last was.
  void ForceIfElapsed() {
    if (NowMicros() - last_ >= intervalUs_) forced_ = true;
  }

 private:
  static constexpr uint32_t CallMask = 15;
  uint64_t intervalUs_;
  uint64_t last_ = 0;
  uint32_t calls_ = 0;
  bool forced_ = true;
};

}  // namespace pc::host
