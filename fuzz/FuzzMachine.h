#pragma once
// The machine every fuzz target runs on: a fresh PC per input, COM1 open as
// the terminal opens it with a test wire on its line, the DOS clock virtual,
// fresh transfer channels. The input's bytes wait on the wire for the UART,
// which takes them one by one as a real line would pace them.
//
// How it works
// - While bytes are on their way (on the wire, in the UART or in the
//   driver's receive ring) the clock moves 1 ms a read, so no byte of a
//   block waits long enough to time out. While the line is quiet (the far
//   end waits for the program's next byte) the clock moves a second a
//   read: purges and time-outs then pass in a few reads and no real time.
//   The wire is dry when it is quiet and no reply is left.
// - When the foreground can only wait (the machine's idle policy hears
//   Polled: the same round of empty polls, nothing in flight), virtual time
//   jumps to the clock's next change of second, the next thing that can
//   happen: where the real program would sleep, the fuzzer skips.
// - Finish() checks what a run must leave behind: the port closed, every
//   heap block given back, and no more open descriptors than before. A
//   breach is reported on stderr and the process aborts, which libFuzzer
//   records as a crash with the input that caused it.
// - A receiver that heard one EOT or one CAN prompts for as long as the
//   sender stays quiet, until the user gives up: the abort hook stands in
//   for that user and answers true once the wire has been dry for
//   UserGivesUpMs. Every other wait ends by the protocol's own time-outs,
//   which are shorter. Virtual time after the wire ran dry is the measure
//   of a hang: Finish() checks it against the bound the caller gives.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/Machine.h"
#include "platform/dos/DosClock.h"
#include "platform/backends/TestWire.h"

namespace fuzzsupport {

inline constexpr uint16_t Port = 1;
// Virtual ms of a dry wire after which the abort hook answers true.
inline constexpr int64_t UserGivesUpMs = 120'000;
// What a call may take beyond that: one prompt of 10 units (up to 22 s),
// the purge after it, the three CANs.
inline constexpr int64_t AfterGivingUpMs = 60'000;

class FuzzMachine final : public pc::IdlePolicy {
 public:
  // Powers the machine on and opens the port; the input goes on the wire.
  explicit FuzzMachine(std::span<const uint8_t> input);
  ~FuzzMachine();
  FuzzMachine(const FuzzMachine&) = delete;
  FuzzMachine& operator=(const FuzzMachine&) = delete;

  pc::TestWire& Wire() { return wire_; }
  pc::VirtualClock& Clock() { return clock_; }
  // Virtual ms since the wire ran dry (0 while input is left).
  int64_t DryMs() const;

  // Closes the port and checks heap, descriptors and the dry time against
  // maxDryMs.
  void Finish(int64_t maxDryMs);

  void Quiet() override {}
  void Active() override {}
  void Polled() override;

 private:
  void OnPump();
  void ReleaseReply();
  static bool AbortWhenLongDry();
  static FuzzMachine* current_;

  pc::TestWire wire_;
  pc::VirtualClock clock_;
  std::deque<std::vector<uint8_t>> replies_;
  bool dry_ = false;
  int quietPumps_ = 0;
  int64_t dryAtMs_ = 0;
  int descriptorsBefore_ = 0;
};

// Aborts with a message; libFuzzer keeps the input.
[[noreturn]] void Fail(const char* what, long long detail = 0);

// Open descriptors of this process.
int OpenDescriptors();

}  // namespace fuzzsupport
