#pragma once
// The emulated PC: one processor's interrupt flag, the vector table, the
// master 8259 and an 8250 at each COM base, all advanced on one host thread.
//
// Principles of operation
// - Nothing runs by itself. Every platform call is a boundary: it lets the
//   devices advance (backends pump host I/O, UARTs take and give bytes), then
//   delivers any interrupt that is due (see platform/Cpu.h), then does its own
//   work. So the driver runs exactly as on one CPU with interrupts
//   between instructions, and every run is reproducible.
// - Pumps are other things the boundary advances: the keyboard, the clock,
//   signal handling, a test wire's scripted peer.
// - When a boundary finds nothing changed, the idle policy is told, so that
//   a busy-polling foreground can be put to sleep in poll() on the host.
//   Poll boundaries (a key test, a clock read, a wait for a key) are where
//   the foreground asks whether anything has happened. One that finds
//   nothing shows a foreground that can only wait when, since the previous
//   one, nothing changed, no other full boundary came, and the same number
//   of light ones came as in the gap before, or the last three gaps repeat
//   the three before them (the foreground goes round the same loop), and
//   nothing is in flight in a UART. Then the policy hears Polled and may
//   sleep at once. The light boundaries matter: a loop that
//   empties the driver's receive ring takes each byte between CLI and STI,
//   and so breaks the pattern of the clock reads around it.
// - Some boundaries are light: they deliver what is due but advance nothing.
//   CLI and STI are light (an interrupt may come just before CLI, and STI
//   lets one in at once), and so is every platform call made inside an
//   interrupt handler, where no device has anything new before the
//   foreground runs again. Flushing the console is light too. Only full
//   boundaries count for the UARTs' receive pacing and the idle logic.
// - A boundary at which nothing can change costs a few loads: whenever a
//   full boundary ends, the machine works out how many foreground
//   boundaries to come can only count down (the pumps' and lines' periods,
//   each UART's receive pacing while RBR is full or the wait runs, its
//   modem-input look; nothing held in THR, no loopback). Such a calm
//   boundary still counts, still pumps the lines that want a pump at every
//   boundary, and still tells the idle policy; the countdowns are caught up
//   in one go before anything looks at them. Anything else ends the calm:
//   a line that moves, a platform call inside a pump, a line attached, a
//   pump added or removed, PumpSoon, activity, an interrupt due or
//   delivered, a signal's request for the pumps; a port access that leaves
//   its UART less room shortens it (a THR or MCR write, an RBR read once
//   the receive pacing has run out).
// - When one UART alone is advanced and its receive pacing, and nothing
//   else, ends the calm, the boundary after it is an arrival step: the
//   pumps and lines count down as at a calm boundary, the UART asks its
//   line for the next byte, and the calm to come is worked out from that
//   UART and what the rest left, not from everything again. Whatever would
//   end the calm early disarms it, and the next boundary is full.
// - Work per boundary follows change: a UART's request line goes to the PIC
//   when a port access or the UART's own step changed the UART, the PIC
//   works out its pending line when a register changes, and delivery looks
//   at the interrupt flag and that line first, so a boundary with nothing
//   due delivers nothing at the cost of two loads.
#include <signal.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/Cpu.h"
#include "platform/LineBackend.h"
#include "platform/Pic8259.h"
#include "platform/Uart8250.h"

namespace pc {

struct ComHardware {
  uint16_t Base;
  uint8_t IrqLine;
};

// The four COM ports' UARTs on a PC: bases and request lines.
inline constexpr ComHardware ComPorts[4] = {
    {0x03F8, 4}, {0x02F8, 3}, {0x03E8, 4}, {0x02E8, 3}};
inline constexpr int ComCount = 4;

// Which COM port's UART decodes each eight-port block below 0x400, where
// every COM base lies; -1 for none.
struct ComPortBlocks {
  static constexpr int Count = 0x400 / UartRegisterCount;
  int8_t At[Count];
  constexpr ComPortBlocks() : At{} {
    for (int8_t& a : At) a = -1;
    for (int i = 0; i < ComCount; ++i) At[ComPorts[i].Base / UartRegisterCount] = static_cast<int8_t>(i);
  }
};
inline constexpr ComPortBlocks comPortBlocks{};

struct IoAccess {
  bool Write;
  uint16_t Port;
  uint8_t Value;
  friend bool operator==(const IoAccess&, const IoAccess&) = default;
};

// Something else the boundary advances. True from Pump: something changed.
// A pump with a period above 1 is called at every period-th foreground
// boundary only, and at the next one after PumpSoon.
class BoundaryPump {
 public:
  virtual ~BoundaryPump() = default;
  virtual bool Pump() = 0;
  virtual uint32_t Period() const { return 1; }
};

// Set from a signal handler (async-signal-safe): every pump runs at the next
// foreground boundary, whatever its period.
inline volatile sig_atomic_t pumpsWanted = 0;

// Told at every foreground boundary whether the machine was quiet.
class IdlePolicy {
 public:
  virtual ~IdlePolicy() = default;
  virtual void Quiet() = 0;
  virtual void Active() = 0;
  // A quiet poll boundary of a foreground that did nothing else since its
  // last poll, with nothing in flight: it can only wait. By default an
  // ordinary quiet boundary.
  virtual void Polled() { Quiet(); }

  // Quiet boundaries the machine may count here instead of calling Quiet,
  // which a policy sets when the next few can change nothing for it but a
  // count: while QuietCredit is above 0, a boundary that would call Quiet
  // lowers it and raises QuietUntold instead. The policy adds QuietUntold to
  // what it heard at its next call (and takes it back to 0). 0, the
  // default: every quiet boundary calls Quiet.
  uint32_t QuietCredit = 0;
  uint32_t QuietUntold = 0;
};

class Machine {
 public:
  // Power-on: PIC as the BIOS leaves it, UARTs reset, vectors 0x08-0x0F on
  // the BIOS's handlers, interrupts enabled, no pumps, no trace. Attached
  // lines stay attached.
  void Reset();

  Uart8250& Com(int n) { return uarts_[n - 1]; }  // n = 1..4
  Pic8259& Pic() { return pic_; }
  void AttachLine(int com, LineBackend* line);

  void AddPump(BoundaryPump* pump);
  void RemovePump(BoundaryPump* pump);
  // Every pump and every line's Pump runs at the next foreground boundary
  // (after a sleep).
  void PumpSoon();
  void SetIdlePolicy(IdlePolicy* policy) { idle_ = policy; }
  // A pump or a host event source marks the machine busy for this boundary.
  void NoteActivity() { gate_.Active = true; }

  void Boundary() { Step(false); }
  // A boundary at which the foreground asks whether anything has happened:
  // a key test, a clock read, a wait for a key.
  void PollBoundary() { Step(true); }
  // A light boundary: delivers any interrupt that is due, nothing else.
  void DeliverPending() {
    ++lightsSincePoll_;  // a handler's own are taken back when it returns
    if (InterruptDue() && !gate_.InBoundary) {
      Deliver();
      calm_ = 0;  // the next foreground boundary is full and sees the interrupt
      arrival_ = -1;
    }
  }

  // CPU
  bool InterruptFlag() const { return interruptFlag_; }
  void SetInterruptFlag(bool on) { interruptFlag_ = on; }
  FarProc Vector(uint8_t n) const { return vectors_[n]; }
  void SetVector(uint8_t n, FarProc proc) { vectors_[n] = proc; }
  int HandlerDepth() const { return gate_.HandlerDepth; }
  uint64_t Delivered(int line) const { return delivered_[line]; }

  // I/O bus. Inside a handler, with nothing to deliver and no trace, an
  // access is the register's alone. The two accesses of the service's every
  // byte that have no side effect worth a call (an IIR read that ends no
  // cause, the EOI) are whole in PortIn and PortOut; the rest is one call
  // away. Only an access that can take room from its UART's
  // calm (THR or MCR written, RBR read while the calm counts on a full RBR)
  // has the calm worked out again.
  [[gnu::always_inline]] uint8_t In(uint16_t port) {
    if (QuietHandlerAccess()) {
      if (const int i = Decode(port); i >= 0) {
        const uint8_t offset = static_cast<uint8_t>(port & (UartRegisterCount - 1));
        if (offset == static_cast<uint8_t>(UartReg::InterruptId) && uarts_[i].IirReadIsPure()) {
          return uarts_[i].IirPeek();
        }
        return HandlerReadUart(i, offset);
      }
      return HandlerRead(port);
    }
    return InAtBoundary(port);
  }
  [[gnu::always_inline]] void Out(uint16_t port, uint8_t value) {
    if (QuietHandlerAccess()) {
      if (port == PicCommandPort) {
        pic_.Write(port, value);
      } else {
        HandlerWrite(port, value);
      }
      return;
    }
    OutAtBoundary(port, value);
  }

  // Test aids: a record of every port access while tracing.
  void StartTrace() { trace_.clear(); tracing_ = true; }
  std::vector<IoAccess> StopTrace() { tracing_ = false; return std::move(trace_); }
  uint64_t BoundaryCount() const { return boundaries_; }

 private:
  // The boundary of a port access in the foreground, out of line so that
  // the accesses inside a handler stay small.
  [[gnu::noinline]] void PortBoundary();
  // Inside a handler, with no interrupt due and no trace: a port access is
  // no boundary at all.
  bool QuietHandlerAccess() const {
    return gate_.HandlerDepth > 0 && !tracing_ && !InterruptDue();
  }
  [[gnu::noinline]] uint8_t HandlerRead(uint16_t port) { return ReadPort(port); }
  // Any read but an IIR that reads without a side effect, already handled.
  [[gnu::noinline]] uint8_t HandlerReadUart(int i, uint8_t offset) { return ReadUartRegister(i, offset); }
  [[gnu::noinline]] void HandlerWrite(uint16_t port, uint8_t value) { WritePort(port, value); }
  // A read with its boundary (foreground, or an interrupt due) or its trace.
  [[gnu::noinline]] uint8_t InAtBoundary(uint16_t port) {
    gate_.HandlerDepth > 0 ? DeliverPending() : PortBoundary();
    const uint8_t value = ReadPort(port);
    if (tracing_) Record({false, port, value});
    return value;
  }
  [[gnu::always_inline]] uint8_t ReadPort(uint16_t port) {
    if (const int i = Decode(port); i >= 0) {
      return ReadUart(i, static_cast<uint8_t>(port & (UartRegisterCount - 1)));
    }
    if (port == PicCommandPort || port == PicMaskPort) return pic_.Read(port);
    return 0xFF;
  }
  [[gnu::always_inline]] uint8_t ReadUart(int i, uint8_t offset) {
    // An IIR that shows no transmitter-empty cause reads without a side
    // effect: no line can move, no calm can shrink.
    if (offset == static_cast<uint8_t>(UartReg::InterruptId) && uarts_[i].IirReadIsPure()) {
      return uarts_[i].IirPeek();
    }
    return ReadUartRegister(i, offset);
  }
  [[gnu::always_inline]] uint8_t ReadUartRegister(int i, uint8_t offset) {
    const uint8_t value = uarts_[i].Read(offset);
    UpdateLine(i);
    if (offset == static_cast<uint8_t>(UartReg::Data) && (rbrCalm_ & (1u << i)) && calm_ != 0) {
      return Recalmed(i, value);
    }
    return value;
  }
  [[gnu::noinline]] void OutAtBoundary(uint16_t port, uint8_t value) {
    gate_.HandlerDepth > 0 ? DeliverPending() : PortBoundary();
    if (tracing_) Record({true, port, value});
    WritePort(port, value);
  }
  [[gnu::always_inline]] void WritePort(uint16_t port, uint8_t value) {
    if (const int i = Decode(port); i >= 0) {
      const uint8_t offset = static_cast<uint8_t>(port & (UartRegisterCount - 1));
      uarts_[i].Write(offset, value);
      UpdateLine(i);
      if (offset == static_cast<uint8_t>(UartReg::Data) ||
          offset == static_cast<uint8_t>(UartReg::ModemControl)) {
        NoteWork(i);
      }
    } else if (port == PicCommandPort || port == PicMaskPort) {
      pic_.Write(port, value);
    }
  }
  // Recalm(i), then value: a tail call, so the read itself needs no frame.
  [[gnu::noinline]] uint8_t Recalmed(int i, uint8_t value) {
    Recalm(i);
    return value;
  }
  void Step(bool poll) {
    if (calm_ != 0 && CalmMayGoOn()) {
      CalmStep(poll);
    } else {
      EndOfCalmStep(poll);
    }
  }
  // Nothing has broken into the calm that the last full boundary worked out.
  // An interrupt delivered since then has ended it (DeliverPending; inside a
  // handler a full boundary leaves none).
  bool CalmMayGoOn() const {
    return GateOpen() && pumpsWanted == 0 && !InterruptDue();
  }
  // A boundary with no calm left: the arrival step when it is armed and
  // nothing broke in, else a full one.
  [[gnu::noinline]] void EndOfCalmStep(bool poll) {
    if (arrival_ >= 0 && CalmMayGoOn() && uarts_[arrival_].PacingEndsAfter(skipped_)) {
      ArrivalStep(poll);
    } else {
      FullStep(poll);
    }
  }
  void CalmStep(bool poll) {
    ++boundaries_;
    if (everyCount_ != 0) {
      // The lines that want a pump at every boundary, in UART order; one that
      // moves, or calls back into the platform, ends the calm there.
      gate_.InBoundary = true;
      const uint64_t before = boundaries_;
      for (int k = 0; k < everyCount_; ++k) {
        const int i = every_[k];
        const bool moved = uarts_[i].Line()->Pump();
        if (moved || boundaries_ != before) {
          gate_.InBoundary = false;
          CalmEnds(poll, i, moved);
          return;
        }
      }
      gate_.InBoundary = false;
    }
    --calm_;
    ++skipped_;
    TellIdle(poll, false);
  }
  void FullStep(bool poll);
  // The boundary right after a calm that only the receive pacing of Uart
  // arrival_, the one UART advanced, ended: everything else takes its calm
  // step, that UART its step (the next byte, if RBR is free), and the calm
  // to come follows from it alone.
  void ArrivalStep(bool poll);
  // The full boundary of a platform call inside an interrupt handler.
  [[gnu::noinline]] void HandlerStep();
  // The calm to come, worked out during a full boundary.
  struct CalmCount {
    uint32_t Skipped;  // calm boundaries before this one, being caught up
    uint32_t Breaks;   // calmBreaks_ when it began: a platform call inside a
                       // pump, a new pump or line on the way voids it
    uint32_t Calm = UINT32_MAX;
    uint8_t Uarts = 0;  // UARTs advanced at the calm boundaries (into every_ those
                        // whose lines want a pump at each)
    uint8_t FullRbr = 0;  // those whose calm lasts only while RBR is full
    uint32_t Pumps = UINT32_MAX;  // the least of it the pumps and the lines' periods allow
    void Note(uint32_t room) { Calm = room < Calm ? room : Calm; }
    void NotePump(uint32_t room) {
      Note(room);
      Pumps = room < Pumps ? room : Pumps;
    }
  };
  // At the end of a foreground full boundary with calm_ to come: arms the
  // arrival step when Uart a alone is advanced and its receive pacing, and
  // nothing else, ends the calm; pumps is the room the pumps and lines allow.
  void ArmArrival(int a, uint32_t pumps);
  // The calm boundary in progress turns full at Uart i, whose line's Pump
  // said moved.
  void CalmEnds(bool poll, int i, bool moved);
  // The rest of a full boundary: the UARTs from Uart first on, each after
  // its line's Pump when due. True: something changed.
  [[gnu::always_inline]] inline bool AdvanceUarts(bool foreground, int first, CalmCount& calm);
  [[gnu::always_inline]] inline bool AdvanceUart(int i, bool foreground, bool lineMoved);
  [[gnu::always_inline]] inline void NoteUart(int i, CalmCount& calm);
  bool LinePumpDue(int i) {
    if (linePeriod_[i] == 1) return true;
    if (linePeriod_[i] == 0 || --linePumpLeft_[i] != 0) return false;
    linePumpLeft_[i] = linePeriod_[i];
    return true;
  }
  // The calm to come, delivery and the idle policy at the end of a full
  // boundary.
  [[gnu::always_inline]] inline void EndFullStep(bool poll, bool foreground, bool changed, const CalmCount& calm);
  void TellIdle(bool poll, bool changed) {
    const bool sameRound = poll && !workSincePoll_ && SameRound();
    if (idle_) {
      if (changed) {
        idle_->Active();
      } else if (sameRound && Settled()) {
        idle_->Polled();
      } else if (idle_->QuietCredit != 0) {
        --idle_->QuietCredit;
        ++idle_->QuietUntold;
      } else {
        idle_->Quiet();
      }
    }
    if (poll) {
      lightGaps_ = lightGaps_ << GapBits | GapOf(lightsSincePoll_);
      lightsSincePoll_ = 0;
    }
    workSincePoll_ = changed || !poll;
  }
  // The light boundaries since the last poll boundary repeat the gaps
  // before it: the same as the last gap (a loop with one poll a round), or
  // the last three gaps as the three before them (a loop that reads the DOS
  // clock's date, time and date again between its looks at the ring). A
  // loop that takes a byte at each round adds a second clock reading to the
  // round, and its gaps repeat only every six.
  static constexpr int GapBits = 8;
  static constexpr uint64_t GapMask = (uint64_t{1} << GapBits) - 1;
  static constexpr uint64_t ThreeGaps = (uint64_t{1} << (3 * GapBits)) - 1;
  static uint64_t GapOf(uint32_t lights) { return lights < GapMask ? lights : GapMask; }
  bool SameRound() const {
    const uint64_t gaps = lightGaps_ << GapBits | GapOf(lightsSincePoll_);
    return (gaps & GapMask) == (lightGaps_ & GapMask) ||
           (gaps & ThreeGaps) == ((gaps >> (3 * GapBits)) & ThreeGaps);
  }
  // No calm until the next full boundary, the countdowns caught up.
  void BreakCalm();
  // The countdowns of the calm boundaries taken, into the pumps, the lines'
  // periods and the UARTs.
  void CatchUp() {
    if (skipped_ != 0) ApplySkipped();
  }
  void ApplySkipped();
  // After a port access to Uart i: no more calm than it now has room for.
  [[gnu::noinline]] void Recalm(int i);
  // After THR or MCR was written: Uart i may have work in flight now.
  [[gnu::noinline]] void NoteWork(int i);
  // An interrupt would be delivered now. The pending line first: between
  // the boundaries that take a byte it is none nearly always, whatever IF is.
  bool InterruptDue() const { return pic_.PendingLine() >= 0 && interruptFlag_; }
  // Nothing to do while no line is pending or IF is clear.
  void DeliverInterrupts() {
    if (InterruptDue()) Deliver();
  }
  void Deliver();
  // Uart i's request line, as gated by OUT2, onto the PIC: one load and a
  // compare while it stands as the PIC last saw it.
  void UpdateLine(int i) {
    const uint8_t bit = uarts_[i].IrqLine() ? static_cast<uint8_t>(1u << ComPorts[i].IrqLine) : 0;
    if (bit != uartLines_[i]) LineMoved(i, bit);
  }
  void LineMoved(int i, uint8_t bit);
  // Every UART has asked its line for the next byte and found none, holds
  // no byte for the driver or the line, and has no loopback byte waiting.
  bool Settled() const;
  // The UART at port, or -1: a table of the 128 eight-port blocks below
  // 0x400, where every COM base lies, so a decode is a compare and a load.
  static constexpr int Decode(uint16_t port) {
    if (port >= ComPortBlocks::Count * UartRegisterCount) return -1;
    return comPortBlocks.At[port / UartRegisterCount];
  }
  [[gnu::noinline]] void Record(const IoAccess& access) { trace_.push_back(access); }

  Pic8259 pic_;
  Uart8250 uarts_[ComCount];
  FarProc vectors_[256] = {};
  bool interruptFlag_ = true;
  // What keeps a boundary from being calm or an arrival step, in one word
  // so that the calm boundary tests it with one load.
  struct Gate {
    bool InBoundary = false;  // a boundary is in progress (a pump's platform call)
    bool Active = false;      // NoteActivity since the last full boundary
    uint16_t HandlerDepth = 0;  // interrupt handlers running
  };
  static_assert(sizeof(Gate) == sizeof(uint32_t));
  bool GateOpen() const { return std::bit_cast<uint32_t>(gate_) == 0; }
  Gate gate_;
  bool workSincePoll_ = true;  // a full boundary or a change since the last poll boundary
  uint32_t lightsSincePoll_ = 0;  // foreground light boundaries since the last poll boundary
  uint64_t lightGaps_ = 0;  // those between the last poll boundaries, GapBits each, the last lowest
  uint8_t uartLines_[ComCount] = {};  // each UART's request as a PIC line bit, 0 when quiet
  uint32_t linePeriod_[ComCount] = {};    // each line's PumpPeriod
  uint32_t linePumpLeft_[ComCount] = {1, 1, 1, 1};  // foreground boundaries until its next Pump
  uint32_t calm_ = 0;     // calm foreground boundaries to come
  int arrival_ = -1;      // the UART whose pacing ends the calm, when ArrivalStep may take the next
  uint32_t afterArrival_ = 0;  // the room the pumps and lines allow after that boundary
  uint32_t skipped_ = 0;  // calm boundaries taken, not yet counted down
  uint32_t calmBreaks_ = 0;  // times the calm was broken off (or a full boundary broken into)
  uint8_t busy_ = 0;       // bit i: Uart i may need advancing (see NeedsAdvance)
  uint8_t calmUarts_ = 0;  // bit i: Uart i is advanced at the calm boundaries
  uint8_t rbrCalm_ = 0;    // bit i: Uart i's calm ends on an RBR read
  int everyCount_ = 0;     // lines pumped at every calm boundary:
  int every_[ComCount] = {};  // their UARTs, in order
  uint64_t delivered_[PicLineCount] = {};
  uint64_t deliveredTotal_ = 0;
  uint64_t deliveredSeen_ = 0;  // deliveredTotal_ at the end of the last full boundary
  uint64_t boundaries_ = 0;
  struct PumpSlot {
    BoundaryPump* Pump;
    uint32_t Period;
    uint32_t Left;  // foreground boundaries until its next call
  };
  std::vector<PumpSlot> pumps_;
  IdlePolicy* idle_ = nullptr;
  bool tracing_ = false;
  std::vector<IoAccess> trace_;
};

// The one machine. Inline, so every platform call reaches it without a call.
extern Machine theMachine;
inline Machine& TheMachine() { return theMachine; }

}  // namespace pc
