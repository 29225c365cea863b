#include "platform/Machine.h"

#include <algorithm>

#include "platform/IoPorts.h"

namespace pc {

namespace {

// The BIOS's handler for a hardware interrupt nobody claimed: it masks the
// line and ends the interrupt, so a stray request cannot repeat forever.
template <int Line>
void BiosUnexpectedIrq() {
  PortOut(PicMaskPort, static_cast<uint8_t>(PortIn(PicMaskPort) | (1u << Line)));
  PortOut(PicCommandPort, static_cast<uint8_t>(PicCommand::NonSpecificEoi));
}

constexpr InterruptProc BiosIrqHandlers[PicLineCount] = {
    BiosUnexpectedIrq<0>, BiosUnexpectedIrq<1>, BiosUnexpectedIrq<2>, BiosUnexpectedIrq<3>,
    BiosUnexpectedIrq<4>, BiosUnexpectedIrq<5>, BiosUnexpectedIrq<6>, BiosUnexpectedIrq<7>};

// The BIOS's IRET-only handler for every other vector.
void BiosIret() {}

}  // namespace

Machine theMachine;

void Machine::Reset() {
  pic_.Reset();
  for (auto& uart : uarts_) uart.Reset();
  for (int v = 0; v < 256; ++v) {
    vectors_[v] = FarProc{BiosIret, BiosSegment, 0xFF53};
  }
  for (int line = 0; line < PicLineCount; ++line) {
    vectors_[PicVectorBase + line] =
        FarProc{BiosIrqHandlers[line], BiosSegment, static_cast<uint16_t>(0xE000 + line * 0x10)};
  }
  interruptFlag_ = true;
  handlerDepth_ = 0;
  inBoundary_ = false;
  active_ = false;
  workSincePoll_ = true;
  lightsSincePoll_ = lightsLastGap_ = 0;
  std::fill(std::begin(delivered_), std::end(delivered_), 0);
  deliveredTotal_ = 0;
  deliveredSeen_ = 0;
  boundaries_ = 0;
  pumps_.clear();
  idle_ = nullptr;
  tracing_ = false;
  trace_.clear();
  std::fill(std::begin(uartLines_), std::end(uartLines_), 0);
  for (int i = 0; i < ComCount; ++i) UpdateLine(i);
}

void Machine::AttachLine(int com, LineBackend* line) {
  uarts_[com - 1].Attach(line);
  UpdateLine(com - 1);
}

void Machine::AddPump(BoundaryPump* pump) {
  for (const PumpSlot& slot : pumps_) {
    if (slot.Pump == pump) return;
  }
  const uint32_t period = std::max<uint32_t>(pump->Period(), 1);
  pumps_.push_back(PumpSlot{pump, period, 1});
}

void Machine::RemovePump(BoundaryPump* pump) {
  std::erase_if(pumps_, [pump](const PumpSlot& slot) { return slot.Pump == pump; });
}

void Machine::Step(bool poll) {
  ++boundaries_;
  if (inBoundary_) return;  // a pump that calls back into the platform
  inBoundary_ = true;
  // Inside an interrupt handler only the UARTs move: host I/O, the screen and
  // the keyboard wait for the foreground, a few instructions later.
  const bool foreground = handlerDepth_ == 0;
  bool changed = false;
  if (foreground) {
    // Interrupts delivered at light boundaries since the last full one count
    // as a change too.
    changed = active_ || deliveredTotal_ != deliveredSeen_;
    active_ = false;
    if (pumpsWanted != 0) {
      pumpsWanted = 0;
      PumpSoon();
    }
    for (PumpSlot& slot : pumps_) {
      if (--slot.Left != 0) continue;
      slot.Left = slot.Period;
      changed |= slot.Pump->Pump();
    }
  }
  for (int i = 0; i < ComCount; ++i) {
    Uart8250& uart = uarts_[i];
    if (!uart.NeedsAdvance()) continue;
    const bool lineMoved = foreground && uart.Line()->Pump();
    const bool uartMoved = uart.Advance(foreground, lineMoved);
    if (uartMoved) UpdateLine(i);
    changed |= lineMoved || uartMoved;
  }
  inBoundary_ = false;
  DeliverInterrupts();
  if (!foreground) return;
  changed |= deliveredTotal_ != deliveredSeen_;
  deliveredSeen_ = deliveredTotal_;
  const bool sameRound = poll && !workSincePoll_ && lightsSincePoll_ == lightsLastGap_;
  if (idle_) {
    if (changed) {
      idle_->Active();
    } else if (sameRound && Settled()) {
      idle_->Polled();
    } else {
      idle_->Quiet();
    }
  }
  if (poll) {
    lightsLastGap_ = lightsSincePoll_;
    lightsSincePoll_ = 0;
  }
  workSincePoll_ = changed || !poll;
}

bool Machine::Settled() const {
  for (const Uart8250& uart : uarts_) {
    if (!uart.Settled()) return false;
  }
  return true;
}

void Machine::LineMoved(int i, uint8_t bit) {
  uartLines_[i] = bit;
  pic_.SetRequestLines(static_cast<uint8_t>(uartLines_[0] | uartLines_[1] | uartLines_[2] |
                                            uartLines_[3]));
}

void Machine::Deliver() {
  // Handlers change the lines through their port accesses, which keep the
  // PIC's pending line current.
  while (interruptFlag_) {
    const int line = pic_.PendingLine();
    if (line < 0) return;
    pic_.Acknowledge(line);
    ++delivered_[line];
    ++deliveredTotal_;
    const FarProc handler = vectors_[PicVectorBase + line];
    interruptFlag_ = false;  // INT clears IF; IRET restores the interrupted flags
    ++handlerDepth_;
    if (handler.Proc) handler.Proc();
    --handlerDepth_;
    interruptFlag_ = true;
  }
}

}  // namespace pc

uint8_t PortIn(uint16_t port) { return pc::TheMachine().In(port); }
void PortOut(uint16_t port, uint8_t value) { pc::TheMachine().Out(port, value); }

void DisableInterrupts() {
  pc::Machine& m = pc::TheMachine();
  m.DeliverPending();
  m.SetInterruptFlag(false);
}

void EnableInterrupts() {
  pc::Machine& m = pc::TheMachine();
  m.SetInterruptFlag(true);
  m.DeliverPending();
}

bool InterruptsEnabled() { return pc::TheMachine().InterruptFlag(); }

FarProc GetIntVec(uint8_t vector) {
  pc::TheMachine().Boundary();
  return pc::TheMachine().Vector(vector);
}

void SetIntVec(uint8_t vector, FarProc handler) {
  pc::TheMachine().Boundary();
  pc::TheMachine().SetVector(vector, handler);
}
