#pragma once
// The machine every fuzz target runs on: the PC powered on afresh for each
// input, COM1 open as the terminal opens it with the fuzz line on it, the
// DOS clock virtual, fresh transfer channels. The input's bytes wait on the
// line for the UART, which takes them one by one as a real line would pace
// them.
//
// How it works
// - The input is a row of replies, each a 16-bit big-endian length and that
//   many bytes. Each byte the program sends lets the next reply go. The
//   replies are copied into one buffer that lives as long as the process, so
//   an input allocates nothing for them. The line says it receives only after
//   its Pump: once the UART has found it empty it is not asked again until a
//   send released a reply, so the boundaries while the program empties its
//   receive ring can be calm. The Pump that tells the UART comes at the first
//   foreground boundary after the send, the one at which the UART would have
//   asked anyway, so every byte enters RBR at the same boundary as if it had
//   asked at every boundary.
// - While bytes are on their way (on the line, in the UART or in the driver's
//   receive ring) the clock moves 1 ms a read, so no byte of a block waits
//   long enough to time out. Once every byte sent has been taken, the far
//   end waits for the program's next byte and the program can only wait for
//   a deadline: then each read moves the clock on to its next change of
//   second, the next thing that can happen. (A jump to the driver's next
//   two-second step would save reads, but the three reads of one look at
//   the clock would then span six seconds, and waits would last longer than
//   their units: the user who gives up after two minutes would do so after
//   fewer prompts than on a real PC.) Purges and time-outs pass in a few
//   reads and no real time; where the real program would sleep, the fuzzer
//   skips. The line is dry when every byte has been taken with no reply left.
// - The machine's own idle verdict (Polled) is not used for this: it sees
//   the UARTs and the pattern of the polls only, and a foreground that takes
//   bytes from a full receive ring, one per clock check, earns it too (up to
//   seven times in a row in the receive targets).
// - The clock shows one fixed date and computes only the time of day at a
//   read; a run that would reach midnight is reported as a failure.
// - Finish() checks what a run must leave behind: the port closed, every
//   heap block given back, and no more open descriptors than before. A
//   breach is reported on stderr and the process aborts, which libFuzzer
//   records as a crash with the input that caused it. As a run gives every
//   block back, the next input finds the heap as HeapReset leaves it, so the
//   heap is set up only once a process.
// - A receiver that heard one EOT or one CAN prompts for as long as the
//   sender stays quiet, until the user gives up: the abort hook stands in
//   for that user and answers true once the line has been dry for
//   UserGivesUpMs. Every other wait ends by the protocol's own time-outs,
//   which are shorter. Virtual time after the line ran dry is the measure
//   of a hang: Finish() checks it against the bound the caller gives.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/LineBackend.h"
#include "platform/Machine.h"
#include "platform/dos/DosClock.h"

namespace fuzzsupport {

inline constexpr uint16_t Port = 1;
// Virtual ms of a dry line after which the abort hook answers true.
inline constexpr int64_t UserGivesUpMs = 120'000;
// What a call may take beyond that: one prompt of 10 units (up to 22 s),
// the purge after it, the three CANs.
inline constexpr int64_t AfterGivingUpMs = 60'000;

// The far end: the input's replies, one released per byte the UART sends.
class FuzzLine final : public pc::LineBackend {
 public:
  // Takes the input's replies; the first goes at the program's first byte.
  void Load(std::span<const uint8_t> input);
  // Nothing on the line that the UART has not taken.
  bool Drained() const { return next_ == released_; }
  bool RepliesLeft() const { return releasedReplies_ < ends_.size(); }

  // Bytes come only when the program sends. The UART, once it found the
  // line empty, asks again only after a Pump that says the program's byte
  // let a reply go: until then its boundaries can be calm. A send that lets
  // one go asks the machine for that Pump at the next foreground boundary
  // (PumpSoon), the one at which the UART would have asked anyway; no other
  // boundary pumps the line.
  uint32_t PumpPeriod() const override { return UINT32_MAX; }
  bool Pump() override;
  bool ReceivesOnlyAfterPump() const override { return true; }
  bool Receive(pc::RxByte& out) override;
  bool Transmit(uint8_t byte) override;
  pc::ModemInputs ReadModemInputs() override { return {}; }
  void SetModemOutputs(bool, bool) override {}
  int ApplyLineSettings(const pc::LineSettings&) override { return 0; }
  std::string Describe() const override { return "fuzz line"; }

 private:
  void Release();

  std::vector<uint8_t> bytes_;  // every reply, one after the other
  std::vector<size_t> ends_;    // where each reply ends in bytes_
  size_t releasedReplies_ = 0;
  size_t released_ = 0;  // bytes_ up to here are on the line
  size_t next_ = 0;      // the next byte the UART takes
  bool news_ = false;    // bytes released since the last Pump
};

class FuzzMachine;

// The virtual DOS clock: a fixed date, the time of day from virtual ms. The
// date and time to the second are worked out once a second, not at every
// read.
class FuzzClock final : public pc::ClockSource {
 public:
  // owner: asked at every read whether every byte has been taken; then the
  // clock moves to its next second.
  explicit FuzzClock(FuzzMachine& owner) : owner_(owner) {}
  void Start() { ms_ = 0, secondEndMs_ = 0; }
  int64_t ElapsedMs() const { return ms_; }

  pc::DosDateTime Read() override;
  int64_t MsUntilNextSecond() const override { return 0; }
  bool IsVirtual() const override { return true; }

 private:
  // shown_ and secondEndMs_ for the second ms_ has reached.
  void NewSecond();

  FuzzMachine& owner_;
  int64_t ms_ = 0;           // since the start of the run
  int64_t secondEndMs_ = 0;  // where the second of shown_ ends; 0 before the first read
  pc::DosDateTime shown_;    // the date and time of ms_, to the second
  uint64_t shownBits_ = 0;   // shown_'s bytes, the hundredths 0
};

class FuzzMachine final {
 public:
  // Powers the machine on and opens the port; the input goes on the line.
  explicit FuzzMachine(std::span<const uint8_t> input);
  ~FuzzMachine();
  FuzzMachine(const FuzzMachine&) = delete;
  FuzzMachine& operator=(const FuzzMachine&) = delete;

  // Virtual ms since the line ran dry (0 while input is left).
  int64_t DryMs() const;
  // Virtual ms since the machine was made.
  int64_t ElapsedMs() const { return clock_.ElapsedMs(); }
  // The machine of the input under way, if any.
  static FuzzMachine* Current() { return current_; }

  // Closes the port and checks heap, descriptors and the dry time against
  // maxDryMs.
  void Finish(int64_t maxDryMs);

  // Every byte the far end sent has reached the program; notes when the
  // line runs dry. Asked by the clock at every read.
  bool AllTaken();

 private:
  static bool AbortWhenLongDry();
  static FuzzMachine* current_;

  FuzzClock clock_{*this};
  bool dry_ = false;
  int64_t dryAtMs_ = 0;
  int descriptorsBefore_ = 0;
  int ringUnseen_ = 0;  // reads before the receive ring is looked at again
};

// Aborts with a message; libFuzzer keeps the input.
[[noreturn]] void Fail(const char* what, long long detail = 0);

// Open descriptors of this process.
int OpenDescriptors();

// True when FUZZ_VERBOSE is set: the targets then tell what happens.
bool Verbose();

}  // namespace fuzzsupport
