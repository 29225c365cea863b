#include "platform/Machine.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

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
  static_assert(Decode(ComPorts[0].Base) == 0 && Decode(ComPorts[1].Base + 7) == 1 &&
                Decode(ComPorts[2].Base + 2) == 2 && Decode(ComPorts[3].Base + 5) == 3 &&
                Decode(0x2F0) == -1 && Decode(0x3F0) == -1 && Decode(PicCommandPort) == -1);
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
  gate_.HandlerDepth = 0;
  gate_.InBoundary = false;
  gate_.Active = false;
  workSincePoll_ = true;
  lightsSincePoll_ = 0;
  lightGaps_ = 0;
  std::fill(std::begin(delivered_), std::end(delivered_), 0);
  deliveredTotal_ = 0;
  deliveredSeen_ = 0;
  boundaries_ = 0;
  pumps_.clear();
  idle_ = nullptr;
  tracing_ = false;
  trace_.clear();
  calm_ = 0;
  arrival_ = -1;
  skipped_ = 0;
  calmBreaks_ = 0;
  calmUarts_ = 0;
  rbrCalm_ = 0;
  everyCount_ = 0;
  std::fill(std::begin(uartLines_), std::end(uartLines_), 0);
  busy_ = 0;
  for (int i = 0; i < ComCount; ++i) {
    linePeriod_[i] = uarts_[i].Line()->PumpPeriod();
    linePumpLeft_[i] = 1;
    NoteWork(i);
    UpdateLine(i);
  }
}

void Machine::AttachLine(int com, LineBackend* line) {
  BreakCalm();
  const int i = com - 1;
  uarts_[i].Attach(line);
  linePeriod_[i] = uarts_[i].Line()->PumpPeriod();
  linePumpLeft_[i] = 1;
  NoteWork(i);
  UpdateLine(i);
}

void Machine::AddPump(BoundaryPump* pump) {
  for (const PumpSlot& slot : pumps_) {
    if (slot.Pump == pump) return;
  }
  BreakCalm();
  const uint32_t period = std::max<uint32_t>(pump->Period(), 1);
  pumps_.push_back(PumpSlot{pump, period, 1});
}

void Machine::RemovePump(BoundaryPump* pump) {
  BreakCalm();
  std::erase_if(pumps_, [pump](const PumpSlot& slot) { return slot.Pump == pump; });
}

void Machine::PumpSoon() {
  BreakCalm();
  for (PumpSlot& slot : pumps_) slot.Left = 1;
  for (uint32_t& left : linePumpLeft_) left = 1;
}

void Machine::BreakCalm() {
  CatchUp();
  calm_ = 0;
  arrival_ = -1;
  ++calmBreaks_;
}

void Machine::PortBoundary() { Step(false); }

void Machine::FullStep(bool poll) {
  ++boundaries_;
  if (gate_.InBoundary) {  // a pump that calls back into the platform
    ++calmBreaks_;    // the calm being worked out may not hold any more
    return;
  }
  if (gate_.HandlerDepth > 0) {
    HandlerStep();
    return;
  }
  gate_.InBoundary = true;
  // Interrupts delivered at light boundaries since the last full one count
  // as a change too.
  bool changed = gate_.Active || deliveredTotal_ != deliveredSeen_;
  gate_.Active = false;
  if (pumpsWanted != 0) {
    pumpsWanted = 0;
    PumpSoon();
  }
  // The countdowns of the calm boundaries since the last full one are caught
  // up on the way, and the calm to come is worked out with them.
  CalmCount calm{.Skipped = std::exchange(skipped_, 0), .Breaks = calmBreaks_};
  everyCount_ = 0;
  for (PumpSlot& slot : pumps_) {
    slot.Left -= calm.Skipped;
    if (--slot.Left == 0) {
      slot.Left = slot.Period;
      changed |= slot.Pump->Pump();
    }
    calm.NotePump(slot.Left - 1);
  }
  changed |= AdvanceUarts(true, 0, calm);
  gate_.InBoundary = false;
  EndFullStep(poll, true, changed, calm);
}

void Machine::HandlerStep() {
  // Inside an interrupt handler only the UARTs move: host I/O, the screen and
  // the keyboard wait for the foreground, a few instructions later.
  gate_.InBoundary = true;
  CalmCount calm{.Skipped = std::exchange(skipped_, 0), .Breaks = calmBreaks_};
  everyCount_ = 0;
  for (PumpSlot& slot : pumps_) slot.Left -= calm.Skipped;
  AdvanceUarts(false, 0, calm);
  gate_.InBoundary = false;
  EndFullStep(false, false, false, calm);
}

void Machine::CalmEnds(bool poll, int i, bool moved) {
  // Up to Uart i this boundary was calm: the pumps counted down, and so did
  // the UARTs before it. Uart i's line has had its Pump.
  CalmCount calm{.Skipped = std::exchange(skipped_, 0), .Breaks = calmBreaks_};
  everyCount_ = 0;
  for (PumpSlot& slot : pumps_) {
    slot.Left -= calm.Skipped + 1;
    calm.NotePump(slot.Left - 1);
  }
  for (int j = 0; j < i; ++j) {
    if (!(calmUarts_ & (1u << j))) continue;
    uarts_[j].SkipCalmSteps(calm.Skipped + 1);
    if (linePeriod_[j] > 1) linePumpLeft_[j] -= calm.Skipped + 1;
    NoteUart(j, calm);
  }
  gate_.InBoundary = true;
  uarts_[i].SkipCalmSteps(calm.Skipped);
  bool changed = AdvanceUart(i, true, moved);
  NoteUart(i, calm);
  changed |= AdvanceUarts(true, i + 1, calm);
  gate_.InBoundary = false;
  EndFullStep(poll, true, changed, calm);
}

bool Machine::AdvanceUarts(bool foreground, int first, CalmCount& calm) {
  bool changed = false;
  for (unsigned left = busy_ & (0xFu << first); left != 0; left &= left - 1) {
    const int i = std::countr_zero(left);
    Uart8250& uart = uarts_[i];
    if (calm.Skipped != 0 && (calmUarts_ & (1u << i))) {
      uart.SkipCalmSteps(calm.Skipped);
      if (linePeriod_[i] > 1) linePumpLeft_[i] -= calm.Skipped;
    }
    if (!uart.NeedsAdvance()) {
      busy_ = static_cast<uint8_t>(busy_ & ~(1u << i));
      continue;
    }
    const bool lineMoved = foreground && LinePumpDue(i) && uart.Line()->Pump();
    changed |= AdvanceUart(i, foreground, lineMoved);
    if (foreground && calm.Calm != 0) NoteUart(i, calm);
  }
  return changed;
}

void Machine::NoteUart(int i, CalmCount& calm) {
  const uint32_t room = uarts_[i].CalmSteps();
  calm.Note(room);
  if (room == 0) return;  // no calm: the rest does not matter
  calm.Uarts = static_cast<uint8_t>(calm.Uarts | (1u << i));
  if (uarts_[i].CalmNeedsFullRbr()) calm.FullRbr = static_cast<uint8_t>(calm.FullRbr | (1u << i));
  if (linePeriod_[i] == 1) {
    every_[everyCount_++] = i;
  } else if (linePeriod_[i] > 1) {
    calm.NotePump(linePumpLeft_[i] - 1);
  }
}

bool Machine::AdvanceUart(int i, bool foreground, bool lineMoved) {
  const bool uartMoved = uarts_[i].Advance(foreground, lineMoved);
  if (uartMoved) UpdateLine(i);
  return lineMoved || uartMoved;
}

void Machine::EndFullStep(bool poll, bool foreground, bool changed, const CalmCount& calm) {
  // The calm stands unless the boundary was broken into (a pump's platform
  // call, a new pump or line); what the interrupt service does next to the
  // UARTs narrows it (Recalm).
  calmUarts_ = calm.Uarts;
  rbrCalm_ = calm.FullRbr;
  calm_ = foreground && calmBreaks_ == calm.Breaks ? calm.Calm : 0;
  arrival_ = -1;
  if (calm_ != 0 && calm.Uarts != 0 && (calm.Uarts & (calm.Uarts - 1)) == 0 && calm.Uarts == busy_) {
    ArmArrival(std::countr_zero(calm.Uarts), calm.Pumps);
  }
  DeliverInterrupts();
  if (!foreground) return;
  changed |= deliveredTotal_ != deliveredSeen_;
  deliveredSeen_ = deliveredTotal_;
  TellIdle(poll, changed);
}

void Machine::ArmArrival(int a, uint32_t pumps) {
  const Uart8250& uart = uarts_[a];
  if (uart.PacingRoom() == calm_ && calm_ < uart.ModemRoom() && calm_ < pumps) {
    arrival_ = a;
    afterArrival_ = pumps - (calm_ + 1);
  }
}

void Machine::ArrivalStep(bool poll) {
  // Only Uart a is advanced, and its every-boundary pump, if any, is the one
  // in every_. The pumps and the lines' periods have room past this boundary,
  // and so has its modem-input look; only its pacing runs out here.
  ++boundaries_;
  const int a = arrival_;
  arrival_ = -1;
  if (everyCount_ != 0) {
    gate_.InBoundary = true;
    const uint64_t before = boundaries_;
    const bool moved = uarts_[a].Line()->Pump();
    gate_.InBoundary = false;
    if (moved || boundaries_ != before) {
      CalmEnds(poll, a, moved);
      return;
    }
  }
  const uint32_t n = std::exchange(skipped_, 0);
  for (PumpSlot& slot : pumps_) slot.Left -= n + 1;
  Uart8250& uart = uarts_[a];
  if (linePeriod_[a] > 1) linePumpLeft_[a] -= n + 1;
  const uint32_t breaks = calmBreaks_;
  gate_.InBoundary = true;
  const bool changed = uart.PacingEndStep(n);
  if (changed) UpdateLine(a);
  gate_.InBoundary = false;
  // The calm to come: what the UART now allows, and what the rest still does.
  const uint32_t room = uart.CalmSteps();
  const uint32_t calm = calmBreaks_ != breaks ? 0 : room < afterArrival_ ? room : afterArrival_;
  const uint8_t bit = static_cast<uint8_t>(1u << a);
  calm_ = calm;
  if (calm != 0) {
    calmUarts_ = bit;
    rbrCalm_ = uart.CalmNeedsFullRbr() ? bit : 0;
    everyCount_ = linePeriod_[a] == 1 ? 1 : 0;
    every_[0] = a;
    ArmArrival(a, afterArrival_);
  } else {
    calmUarts_ = 0;
    rbrCalm_ = 0;
    everyCount_ = 0;
  }
  DeliverInterrupts();
  const bool seen = changed || deliveredTotal_ != deliveredSeen_;
  deliveredSeen_ = deliveredTotal_;
  TellIdle(poll, seen);
}

void Machine::ApplySkipped() {
  for (PumpSlot& slot : pumps_) slot.Left -= skipped_;
  for (int i = 0; i < ComCount; ++i) {
    if (!(calmUarts_ & (1u << i))) continue;
    uarts_[i].SkipCalmSteps(skipped_);
    if (linePeriod_[i] > 1) linePumpLeft_[i] -= skipped_;
  }
  skipped_ = 0;
}

void Machine::NoteWork(int i) {
  if (uarts_[i].NeedsAdvance()) busy_ = static_cast<uint8_t>(busy_ | (1u << i));
  arrival_ = -1;
  if (calm_ != 0) Recalm(i);
}

void Machine::Recalm(int i) {
  CatchUp();
  arrival_ = -1;
  if (calmUarts_ & (1u << i)) {
    calm_ = std::min(calm_, uarts_[i].CalmSteps());
  } else if (uarts_[i].NeedsAdvance()) {
    calm_ = 0;  // newly advanced: the next boundary works it out
  }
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
    // Only the foreground's light boundaries count for the idle logic.
    const uint32_t lights = lightsSincePoll_;
    ++gate_.HandlerDepth;
    if (handler.Proc) handler.Proc();
    --gate_.HandlerDepth;
    lightsSincePoll_ = lights;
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
