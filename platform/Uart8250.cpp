/*
 * Carries out the register accesses the header does not settle inline, and the full step of the
 * line side. Port writes and steps change the registers first and work out the interrupt state
 * last, so the helpers in between leave it alone. A byte the line refuses stays in THR and is
 * offered again by each full step until it is taken. Modem levels come from the line or, in
 * loopback, from MCR, and are compared with the last MSR to find the deltas.
 */
#include "platform/Uart8250.h"

#include <memory>
#include <utility>

static_assert(sizeof(pc::Uart8250) == 64);

namespace pc {

namespace {
// Shared by all UARTs without a backend; attached_ is decided by comparing line_ with its address.
NullLine nothingAttached;

// Fills only the upper four bits, so an MSR set straight from it carries no deltas.
uint8_t MsrLevels(const ModemInputs& in) {
  return static_cast<uint8_t>((in.Cts ? msr::Cts : 0) | (in.Dsr ? msr::Dsr : 0) |
                              (in.Ri ? msr::Ri : 0) | (in.Dcd ? msr::Dcd : 0));
}
}  // namespace

void Uart8250::Reset() {
  LineBackend* keep = line_;
  divisor_ = 0;
  rbr_ = thr_ = ier_ = lcr_ = mcr_ = scratch_ = 0;
  lsr_ = lsr::ThrEmpty | lsr::TransmitterEmpty;
  thrHeld_ = threCause_ = false;
  rxHoldoff_ = 0;
  modemTick_ = 0;
  pacing_ = DefaultReceivePacing;
  if (loopback_) loopback_->clear();
  refusal_ = {};
  line_ = keep ? keep : &nothingAttached;
  attached_ = line_ != &nothingAttached;
  afterPump_ = line_->ReceivesOnlyAfterPump();
  lineDry_ = false;
  // Needs mcr_ cleared and line_ set first: the levels then come from the line itself, and
  // whatever is already on counts as the starting state, not as a change.
  msr_ = MsrLevels(CurrentInputs());
  RefreshIrq();
}

void Uart8250::Attach(LineBackend* line) {
  line_ = line ? line : &nothingAttached;
  attached_ = line_ != &nothingAttached;
  afterPump_ = line_->ReceivesOnlyAfterPump();
  lineDry_ = false;
  msr_ = MsrLevels(CurrentInputs());
  RefreshIrq();
}

bool Uart8250::TakeLineRefusal(LineRefusal& out) {
  if (refusal_.Error == 0) return false;
  // The exchange leaves Error at 0, so a second call returns false.
  out = std::exchange(refusal_, LineRefusal{});
  return true;
}

ModemInputs Uart8250::CurrentInputs() {
  // line_ is null until the first Attach or Reset.
  if (!line_) line_ = &nothingAttached;
  if (mcr_ & mcr::Loop) {
    return ModemInputs{.Cts = (mcr_ & mcr::Rts) != 0,
                       .Dsr = (mcr_ & mcr::Dtr) != 0,
                       .Ri = (mcr_ & mcr::Out1) != 0,
                       .Dcd = (mcr_ & mcr::Out2) != 0};
  }
  return line_->ReadModemInputs();
}

uint8_t Uart8250::ReadRegister(uint8_t offset) {
  const bool dlab = (lcr_ & lcr::Dlab) != 0;
  switch (static_cast<UartReg>(offset & 7)) {
    case UartReg::Data:
      if (dlab) return static_cast<uint8_t>(divisor_ & 0xFF);
      return ReadRbr();
    case UartReg::InterruptEnable:
      return dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case UartReg::InterruptId: {
      // Kept before the refresh, which may already move iir_ on to modem status or none pending;
      // the driver must still see the cause this read ends.
      const uint8_t id = iir_;
      if (id == iir::TransmitterEmpty) {
        threCause_ = false;
        RefreshIrq();
      }
      return id;
    }
    case UartReg::LineControl:
      return lcr_;
    case UartReg::ModemControl:
      return mcr_;
    case UartReg::LineStatus: {
      // DataReady and the transmitter bits survive the read: 0x63 is returned and leaves 0x61,
      // with only the overrun bit gone.
      const uint8_t value = lsr_;
      if (value & lsr::ErrorMask) {
        lsr_ = static_cast<uint8_t>(lsr_ & ~lsr::ErrorMask);
        if (iir_ == iir::LineStatus) RefreshIrq();
      }
      return value;
    }
    case UartReg::ModemStatus: {
      const uint8_t value = msr_;
      if (value & msr::DeltaMask) {
        msr_ = static_cast<uint8_t>(msr_ & ~msr::DeltaMask);
        if (iir_ == iir::ModemStatus) RefreshIrq();
      }
      return value;
    }
    case UartReg::Scratch:
      return scratch_;
  }
  return 0xFF;
}

// The one refresh after the switch covers every early return in WriteRegister.
void Uart8250::Write(uint8_t offset, uint8_t value) {
  WriteRegister(offset, value);
  RefreshIrq();
}

void Uart8250::WriteRegister(uint8_t offset, uint8_t value) {
  const bool dlab = (lcr_ & lcr::Dlab) != 0;
  switch (static_cast<UartReg>(offset & 7)) {
    case UartReg::Data:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        return;
      }
      thr_ = value;
      thrHeld_ = true;
      // Must come before the offer: a line that takes the byte at once sets the cause again in
      // OfferHeldByte.
      threCause_ = false;
      lsr_ = static_cast<uint8_t>(lsr_ & ~(lsr::ThrEmpty | lsr::TransmitterEmpty));
      OfferHeldByte();
      return;
    case UartReg::InterruptEnable:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        return;
      }
      ier_ = static_cast<uint8_t>(value & ier::Mask);
      if ((ier_ & ier::TransmitterEmpty) && (lsr_ & lsr::ThrEmpty)) threCause_ = true;
      return;
    case UartReg::InterruptId:
      return;  // no FIFO control on an 8250 / 16450
    case UartReg::LineControl: {
      const bool breakWas = (lcr_ & lcr::SetBreak) != 0;
      lcr_ = value;
      // Divisor bytes written under DLAB reach the line only here, so it never sees a half-written
      // divisor. Break has its own call and is masked out: 0x43 after 0x03 passes line control
      // 0x03 again, then SetBreak(true).
      if (!(value & lcr::Dlab)) {
        const LineSettings settings{
            .Divisor = divisor_, .LineControl = static_cast<uint8_t>(value & ~(lcr::Dlab | lcr::SetBreak))};
        refusal_ = LineRefusal{.Settings = settings, .Error = line_->ApplyLineSettings(settings)};
      }
      const bool breakNow = (value & lcr::SetBreak) != 0;
      if (breakNow != breakWas) line_->SetBreak(breakNow);
      return;
    }
    case UartReg::ModemControl: {
      mcr_ = static_cast<uint8_t>(value & mcr::Mask);
      const bool open = (mcr_ & mcr::Out2) != 0;
      // Opening goes before the outputs and closing after them, so a write that opens or closes
      // the port sets DTR and RTS while it is open.
      if (open) line_->SetPortOpen(true);
      ApplyModemOutputs();
      if (!open) line_->SetPortOpen(false);
      // In loopback this very write may have moved the inputs, so the deltas are due now and not
      // at the next step.
      FollowModemInputs();
      return;
    }
    case UartReg::LineStatus:
    case UartReg::ModemStatus:
      return;  // factory test registers; writes have no defined effect here
    case UartReg::Scratch:
      scratch_ = value;
      return;
  }
}

void Uart8250::ApplyModemOutputs() {
  if (mcr_ & mcr::Loop) {
    line_->SetModemOutputs(false, false);
  } else {
    line_->SetModemOutputs((mcr_ & mcr::Dtr) != 0, (mcr_ & mcr::Rts) != 0);
  }
}

// When the line refuses, thrHeld_ stays set and both transmitter bits stay clear, so the driver
// keeps waiting. No shift register is modelled: the two bits return together.
void Uart8250::OfferHeldByte() {
  if (!thrHeld_) return;
  bool taken = true;
  if (mcr_ & mcr::Loop) {
    if (!loopback_) loopback_ = std::make_unique<std::deque<uint8_t>>();
    loopback_->push_back(thr_);
  } else {
    taken = line_->Transmit(thr_);
  }
  if (!taken) return;
  thrHeld_ = false;
  lsr_ = static_cast<uint8_t>(lsr_ | lsr::ThrEmpty | lsr::TransmitterEmpty);
  threCause_ = true;
}

// Deltas not yet read are kept and new ones added. With MSR 0x10 and new levels 0x20, CTS and DSR
// both changed, giving 0x23. Returns true even when RI only rises, which sets no delta but does
// change the level.
bool Uart8250::FollowModemInputs() {
  const uint8_t levels = MsrLevels(CurrentInputs());
  const uint8_t old = msr_;
  const uint8_t changed = static_cast<uint8_t>((old ^ levels) & 0xF0);
  if (!changed) return false;
  uint8_t deltas = 0;
  if (changed & msr::Cts) deltas |= msr::DeltaCts;
  if (changed & msr::Dsr) deltas |= msr::DeltaDsr;
  if (changed & msr::Dcd) deltas |= msr::DeltaDcd;
  if ((changed & msr::Ri) && !(levels & msr::Ri)) deltas |= msr::TrailingEdgeRi;
  msr_ = static_cast<uint8_t>(levels | (old & msr::DeltaMask) | deltas);
  return true;
}

bool Uart8250::FullStep(bool foreground, bool lineMoved) {
  bool changed = false;
  if (thrHeld_) {
    OfferHeldByte();
    changed |= !thrHeld_;
  }
  // Counted down before the test below, so with a pacing of 3 the third foreground step after a
  // byte asks for the next, just as on the inline path in Advance.
  if (foreground && rxHoldoff_ > 0) --rxHoldoff_;
  if (lineMoved) lineDry_ = false;
  if (!(lsr_ & lsr::DataReady) && rxHoldoff_ == 0) {
    RxByte in;
    bool got = false;
    if (mcr_ & mcr::Loop) {
      if (!LoopbackEmpty()) {
        in.Value = loopback_->front();
        loopback_->pop_front();
        got = true;
      }
    } else if (!lineDry_) {
      got = line_->Receive(in);
      // Only a line that receives after its Pump is marked dry; others are asked again at the next
      // step.
      lineDry_ = !got && afterPump_;
    }
    if (got) {
      Load(in);
      changed = true;
    }
  }
  // The tick advances only when neither earlier condition holds. Advance leaves the step that
  // would bring it to 16 to this function, which reads the inputs and starts the count again.
  if (lineMoved || (mcr_ & mcr::Loop) || (foreground && ++modemTick_ >= ModemPollSteps)) {
    modemTick_ = 0;
    changed |= FollowModemInputs();
  }
  if (changed) RefreshIrq();
  return changed;
}

}  // namespace pc
