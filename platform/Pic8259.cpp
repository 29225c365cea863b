#include "platform/Pic8259.h"

#include <bit>

namespace pc {

void Pic8259::Reset() { *this = Pic8259{}; }

uint8_t Pic8259::Read(uint16_t port) const {
  if (port == PicMaskPort) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::WriteRegister(uint16_t port, uint8_t value) {
  if (port == PicMaskPort) {
    imr_ = value;
    Resolve();
    return;
  }
  if (value == static_cast<uint8_t>(PicCommand::NonSpecificEoi)) {
    EndOfInterrupt();
  } else if (value == static_cast<uint8_t>(PicCommand::ReadIrr)) {
    readIsr_ = false;
  } else if (value == static_cast<uint8_t>(PicCommand::ReadIsr)) {
    readIsr_ = true;
  }
  // Initialisation words and other commands are not modelled: the BIOS set
  // the controller up and nothing in this system reprograms it.
}

void Pic8259::Resolve() {
  // The highest-priority line (lowest number) that requests unmasked or is
  // in service decides: a request is delivered, a line in service blocks
  // itself and every line below it.
  const unsigned candidates = static_cast<unsigned>(irr_ & ~imr_);
  const unsigned either = candidates | isr_;
  if (candidates == 0 || either == 0) {
    pending_ = -1;
    return;
  }
  const int first = std::countr_zero(either);
  pending_ = (isr_ & (1u << first)) ? -1 : first;
}

}  // namespace pc
