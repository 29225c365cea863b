#pragma once
// The 8250 / 16450 UART, register-accurate at its eight port offsets.
//
// Datasheet facts followed (National Semiconductor INS8250 / NS16450):
// - +0 read: receiver buffer (RBR); write: transmitter holding (THR).
//   With DLAB set, +0 and +1 are the divisor latch's low and high bytes.
// - +1: interrupt enable (IER), bits 0-3 only; the upper bits read 0.
// - +2 read: interrupt identification (IIR). Priority: line status (0x06),
//   received data (0x04), transmitter empty (0x02), modem status (0x00);
//   0x01 when nothing is pending. The 16450 has no FIFO: +2 ignores writes.
// - +3: line control (LCR), bit 7 DLAB, bit 6 break.
// - +4: modem control (MCR): DTR, RTS, OUT1, OUT2, LOOP. On a PC, OUT2 gates
//   the UART's interrupt output onto the bus.
// - +5: line status (LSR); reading it clears the error bits and ends the
//   line-status cause.
// - +6: modem status (MSR); delta bits for CTS, DSR, DCD, and TERI for the
//   trailing edge of RI (RI going off). Reading it clears the deltas and ends
//   the modem-status cause.
// - +7: scratch register (16450).
// - The transmitter-empty cause is set when THR empties and when IER is
//   written with ETBEI set while THR is empty; it ends on a THR write or on
//   an IIR read that reports it.
// - Loopback (MCR bit 4): what is sent comes back to the receiver; the modem
//   inputs follow the outputs (CTS=RTS, DSR=DTR, RI=OUT1, DCD=OUT2); the line
//   sees DTR and RTS off.
//
// The line side is a LineBackend. A received byte is moved into RBR only when
// RBR is free, so the emulation never overruns; only the driver's own ring can
// drop bytes. Bytes arrive at the pace of a line, not all at once: after one
// enters RBR, the next waits for a number of the foreground's boundaries (the
// receive pacing). So an interrupt service that loops on its IIR ends, and
// the foreground runs between received bytes as it would on a real line;
// the default pacing is slower than any of the program's polling loops takes
// bytes, so a flood fills no ring. A byte written to THR is offered to the
// backend at once; THRE returns as soon as the backend has taken it. A line
// that receives only after its Pump (LineBackend::ReceivesOnlyAfterPump) is
// not asked again, once it had nothing, until its Pump says it moved.
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/LineBackend.h"

namespace pc {

enum class UartReg : uint8_t {
  Data = 0,           // RBR / THR, divisor low with DLAB
  InterruptEnable = 1,  // IER, divisor high with DLAB
  InterruptId = 2,    // IIR
  LineControl = 3,    // LCR
  ModemControl = 4,   // MCR
  LineStatus = 5,     // LSR
  ModemStatus = 6,    // MSR
  Scratch = 7,
};
inline constexpr uint16_t UartRegisterCount = 8;

namespace ier {
inline constexpr uint8_t ReceivedData = 0x01;
inline constexpr uint8_t TransmitterEmpty = 0x02;
inline constexpr uint8_t LineStatus = 0x04;
inline constexpr uint8_t ModemStatus = 0x08;
inline constexpr uint8_t Mask = 0x0F;
}  // namespace ier

namespace iir {
inline constexpr uint8_t NonePending = 0x01;
inline constexpr uint8_t ModemStatus = 0x00;
inline constexpr uint8_t TransmitterEmpty = 0x02;
inline constexpr uint8_t ReceivedData = 0x04;
inline constexpr uint8_t LineStatus = 0x06;
inline constexpr uint8_t CauseMask = 0x06;
}  // namespace iir

namespace lcr {
inline constexpr uint8_t WordLengthMask = 0x03;  // 0: 5 bits ... 3: 8 bits
inline constexpr uint8_t TwoStopBits = 0x04;
inline constexpr uint8_t ParityEnable = 0x08;
inline constexpr uint8_t EvenParity = 0x10;
inline constexpr uint8_t StickParity = 0x20;
inline constexpr uint8_t SetBreak = 0x40;
inline constexpr uint8_t Dlab = 0x80;
}  // namespace lcr

namespace mcr {
inline constexpr uint8_t Dtr = 0x01;
inline constexpr uint8_t Rts = 0x02;
inline constexpr uint8_t Out1 = 0x04;
inline constexpr uint8_t Out2 = 0x08;
inline constexpr uint8_t Loop = 0x10;
inline constexpr uint8_t Mask = 0x1F;
}  // namespace mcr

namespace lsr {
inline constexpr uint8_t DataReady = 0x01;
inline constexpr uint8_t Overrun = 0x02;
inline constexpr uint8_t Parity = 0x04;
inline constexpr uint8_t Framing = 0x08;
inline constexpr uint8_t Break = 0x10;
inline constexpr uint8_t ThrEmpty = 0x20;
inline constexpr uint8_t TransmitterEmpty = 0x40;
inline constexpr uint8_t ErrorMask = Overrun | Parity | Framing | Break;
}  // namespace lsr

namespace msr {
inline constexpr uint8_t DeltaCts = 0x01;
inline constexpr uint8_t DeltaDsr = 0x02;
inline constexpr uint8_t TrailingEdgeRi = 0x04;
inline constexpr uint8_t DeltaDcd = 0x08;
inline constexpr uint8_t Cts = 0x10;
inline constexpr uint8_t Dsr = 0x20;
inline constexpr uint8_t Ri = 0x40;
inline constexpr uint8_t Dcd = 0x80;
inline constexpr uint8_t DeltaMask = 0x0F;
}  // namespace msr

// Line settings the line refused, with the host's errno value.
struct LineRefusal {
  LineSettings Settings;
  int Error = 0;
};

// 64 bytes, so that the machine finds the n-th of its UARTs with a shift:
// the loopback queue, rarely used, lives behind a pointer.
class alignas(64) Uart8250 {
 public:
  Uart8250() = default;
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  // Power-on state; the backend stays attached.
  void Reset();
  void Attach(LineBackend* line);
  LineBackend* Line() const { return line_; }
  // A line is attached (Line() is otherwise the built-in nothing).
  bool Attached() const { return attached_; }

  // The reads an interrupt service makes for each byte, RBR and an IIR that
  // shows no transmitter-empty cause, inline; the rest out of line.
  uint8_t Read(uint8_t offset) {
    if (!(lcr_ & lcr::Dlab)) {
      if (offset == static_cast<uint8_t>(UartReg::Data)) return ReadRbr();
      if (offset == static_cast<uint8_t>(UartReg::InterruptId) && iir_ != iir::TransmitterEmpty) {
        return iir_;
      }
    }
    return ReadRegister(offset);
  }
  void Write(uint8_t offset, uint8_t value);
  // An IIR read changes nothing unless it reports the transmitter-empty
  // cause (which it ends); such a read is IirPeek alone.
  bool IirReadIsPure() const { return iir_ != iir::TransmitterEmpty; }
  uint8_t IirPeek() const { return iir_; }

  // One step of the line side: takes a waiting byte into a free RBR, hands a
  // held THR byte to the line, follows the modem inputs. True when anything
  // changed. Foreground: a boundary outside any interrupt handler, which is
  // what the receive pacing counts. The modem inputs are read when the line
  // says it moved (lineMoved) and otherwise every ModemPollSteps foreground
  // steps, a few microseconds.
  bool Advance(bool foreground = true, bool lineMoved = false) {
    // The two common steps of a busy line, inline: nothing to send, no modem
    // look due, and either the receive pacing counts down (or RBR is still
    // full), or the pacing has run out and RBR is free, so the line is asked
    // for the next byte.
    if (foreground && !lineMoved && !thrHeld_ && !(mcr_ & mcr::Loop) &&
        modemTick_ + 1 < ModemPollSteps) {
      ++modemTick_;
      if (rxHoldoff_ > 1 || (lsr_ & lsr::DataReady) || (lineDry_ && rxHoldoff_ == 0)) {
        if (rxHoldoff_ > 0) --rxHoldoff_;
        return false;
      }
      rxHoldoff_ = 0;
      return !lineDry_ && TakeByte();
    }
    return FullStep(foreground, lineMoved);
  }
  static constexpr uint32_t ModemPollSteps = 16;

  // How many foreground steps to come, with the line not moving and no port
  // access, would each take the common step above and so change nothing but
  // the two countdowns: 0 while a byte is held, in loopback, with nothing
  // attached, or while the receiver asks the line at the next step (a line
  // that receives only after its Pump is not asked again once dry). While
  // the pacing still runs that holds whether or not RBR is read meanwhile;
  // once it has run out, only while RBR stays full (CalmNeedsFullRbr).
  uint32_t CalmSteps() const {
    if (!attached_ || thrHeld_ || (mcr_ & mcr::Loop)) return 0;
    const uint32_t modemRoom = ModemPollSteps - 1 - modemTick_;
    if (rxHoldoff_ > 1) {
      const uint32_t rxRoom = static_cast<uint32_t>(rxHoldoff_ - 1);
      return rxRoom < modemRoom ? rxRoom : modemRoom;
    }
    return (lsr_ & lsr::DataReady) || (lineDry_ && rxHoldoff_ == 0) ? modemRoom : 0;
  }
  bool CalmNeedsFullRbr() const { return rxHoldoff_ <= 1 && (lsr_ & lsr::DataReady); }
  // The two limits of CalmSteps apart: the steps before the receive pacing
  // runs out (0 when it has or is about to), and before the modem-input look.
  uint32_t PacingRoom() const { return rxHoldoff_ > 1 ? static_cast<uint32_t>(rxHoldoff_ - 1) : 0; }
  uint32_t ModemRoom() const { return ModemPollSteps - 1 - modemTick_; }
  // After `skipped` calm steps the receive pacing runs out at the next step,
  // and the modem-input look is not due at it.
  bool PacingEndsAfter(uint32_t skipped) const {
    return static_cast<uint32_t>(rxHoldoff_) == skipped + 1 && modemTick_ + skipped + 1 < ModemPollSteps;
  }
  // That step after the calm ones, with the line not moving and nothing
  // held or looped back: the same as SkipCalmSteps(skipped) and Advance().
  // True when a byte came.
  bool PacingEndStep(uint32_t skipped) {
    modemTick_ += skipped + 1;
    rxHoldoff_ = 0;
    if ((lsr_ & lsr::DataReady) || lineDry_) return false;
    return TakeByte();
  }
  // Takes n such steps at once (n no more than CalmSteps()): the same
  // countdowns as n calls of Advance.
  void SkipCalmSteps(uint32_t n) {
    rxHoldoff_ = static_cast<uint32_t>(rxHoldoff_) > n ? rxHoldoff_ - static_cast<int>(n) : 0;
    modemTick_ += n;
  }

  // The line's refusal of the settings last written to the LCR, once: true
  // and out filled when there is one not yet taken. A later write the line
  // takes clears it. The registers keep what the driver wrote either way.
  bool TakeLineRefusal(LineRefusal& out);

  // False while nothing is attached and nothing is in flight: Advance would
  // change nothing, so the machine may skip it.
  bool NeedsAdvance() const { return attached_ || thrHeld_ || (mcr_ & mcr::Loop) || rxHoldoff_ > 0; }

  // Nothing in flight: the receiver asked the line and found nothing (no
  // pacing wait), RBR and THR hold no byte, no loopback byte waits.
  bool Settled() const {
    return rxHoldoff_ == 0 && !thrHeld_ && LoopbackEmpty() && !(lsr_ & lsr::DataReady);
  }

  // Foreground boundaries between two received bytes (at least 1).
  void SetReceivePacing(int boundaries) { pacing_ = boundaries < 1 ? 1 : boundaries; }
  static constexpr int DefaultReceivePacing = 3;

  // The UART's interrupt output as gated by OUT2 onto the PC's bus. Kept
  // current by every change of the registers, so asking costs one load.
  bool IrqLine() const { return irq_; }

  // State for tests and backends; reading it has no side effect.
  uint16_t Divisor() const { return divisor_; }
  uint8_t Ier() const { return ier_; }
  uint8_t Lcr() const { return lcr_; }
  uint8_t Mcr() const { return mcr_; }
  uint8_t LsrPeek() const { return lsr_; }
  uint8_t Scratch() const { return scratch_; }

 private:
  // Works out the IIR's value and the interrupt output again after a change
  // of the registers. Between changes iir_ is what Identify would return, so
  // a read that ends one cause refreshes only when that cause is the one the
  // IIR shows: any other cause it ends was not the highest.
  void RefreshIrq() {
    iir_ = Identify();
    irq_ = (mcr_ & mcr::Out2) && iir_ != iir::NonePending;
  }
  uint8_t Identify() const {
    if ((ier_ & ier::LineStatus) && (lsr_ & lsr::ErrorMask)) return iir::LineStatus;
    if ((ier_ & ier::ReceivedData) && (lsr_ & lsr::DataReady)) return iir::ReceivedData;
    return IdentifyBelowReceivedData();
  }
  // The causes below received data, in their order.
  uint8_t IdentifyBelowReceivedData() const {
    if ((ier_ & ier::TransmitterEmpty) && threCause_) return iir::TransmitterEmpty;
    if ((ier_ & ier::ModemStatus) && (msr_ & msr::DeltaMask)) return iir::ModemStatus;
    return iir::NonePending;
  }
  bool FullStep(bool foreground, bool lineMoved);
  // RBR free, the pacing run out, the line not known to be dry: the next
  // byte from the line into RBR. True when one came.
  bool TakeByte() {
    RxByte in;
    if (!line_->Receive(in)) {
      lineDry_ = afterPump_;
      return false;
    }
    Load(in);
    if (!(in.Errors & lsr::ErrorMask) && (ier_ & ier::ReceivedData) && iir_ != iir::LineStatus) {
      // No line-status cause was shown, none came: received data is the
      // highest cause now.
      iir_ = iir::ReceivedData;
      irq_ = (mcr_ & mcr::Out2) != 0;
    } else {
      RefreshIrq();
    }
    return true;
  }
  // A received byte into RBR; the receive pacing starts again.
  void Load(const RxByte& in) {
    rbr_ = in.Value;
    lsr_ = static_cast<uint8_t>(lsr_ | lsr::DataReady | (in.Errors & lsr::ErrorMask));
    rxHoldoff_ = pacing_;
  }
  uint8_t ReadRegister(uint8_t offset);
  uint8_t ReadRbr() {
    if (lsr_ & lsr::DataReady) {
      lsr_ = static_cast<uint8_t>(lsr_ & ~lsr::DataReady);
      // Only the cause the IIR shows can have ended: with a line-status
      // cause above it, or received data not enabled, nothing moves. When it
      // has, the causes below it decide.
      if (iir_ == iir::ReceivedData) {
        iir_ = IdentifyBelowReceivedData();
        irq_ = (mcr_ & mcr::Out2) && iir_ != iir::NonePending;
      }
    }
    return rbr_;
  }
  bool LoopbackEmpty() const { return !loopback_ || loopback_->empty(); }
  void WriteRegister(uint8_t offset, uint8_t value);
  void OfferHeldByte();
  bool FollowModemInputs();
  void ApplyModemOutputs();
  ModemInputs CurrentInputs();

  LineBackend* line_ = nullptr;
  uint16_t divisor_ = 0;
  uint8_t rbr_ = 0;
  uint8_t thr_ = 0;
  uint8_t ier_ = 0;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t lsr_ = lsr::ThrEmpty | lsr::TransmitterEmpty;
  uint8_t msr_ = 0;
  uint8_t scratch_ = 0;
  bool attached_ = false;      // a real line, not the built-in nothing
  bool afterPump_ = false;     // the line's ReceivesOnlyAfterPump
  bool lineDry_ = false;       // and its Receive found nothing since it last moved
  uint32_t modemTick_ = 0;     // foreground steps since the modem inputs were read
  int pacing_ = DefaultReceivePacing;
  int rxHoldoff_ = 0;         // foreground boundaries before the next byte may enter RBR
  bool thrHeld_ = false;      // THR holds a byte the line has not taken yet
  LineRefusal refusal_;      // Error 0: none waiting
  bool threCause_ = false;    // transmitter-empty interrupt cause
  uint8_t iir_ = iir::NonePending;  // what an IIR read returns now
  bool irq_ = false;          // the interrupt output, gated by OUT2
  std::unique_ptr<std::deque<uint8_t>> loopback_;  // bytes sent while in loopback, once there are any
};

}  // namespace pc
