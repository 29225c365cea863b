#include "platform/Pic8259.h"

namespace pc {

void Pic8259::Reset() { *this = Pic8259{}; }

uint8_t Pic8259::Read(uint16_t port) const {
  if (port == PicMaskPort) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Write(uint16_t port, uint8_t value) {
  if (port == PicMaskPort) {
    imr_ = value;
    return;
  }
  if (value == static_cast<uint8_t>(PicCommand::NonSpecificEoi)) {
    ++eoiCount_;
    for (int line = 0; line < PicLineCount; ++line) {
      if (isr_ & (1u << line)) {
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << line));
        break;
      }
    }
  } else if (value == static_cast<uint8_t>(PicCommand::ReadIrr)) {
    readIsr_ = false;
  } else if (value == static_cast<uint8_t>(PicCommand::ReadIsr)) {
    readIsr_ = true;
  }
  // Initialisation words and other commands are not modelled: the BIOS set
  // the controller up and nothing in this system reprograms it.
}

int Pic8259::PendingLine() const {
  const uint8_t candidates = static_cast<uint8_t>(irr_ & ~imr_);
  if (candidates == 0) return -1;
  for (int line = 0; line < PicLineCount; ++line) {
    const uint8_t bit = static_cast<uint8_t>(1u << line);
    if (isr_ & bit) return -1;  // equal or higher priority in service blocks the rest
    if (candidates & bit) return line;
  }
  return -1;
}

void Pic8259::Acknowledge(int line) { isr_ = static_cast<uint8_t>(isr_ | (1u << line)); }

}  // namespace pc
