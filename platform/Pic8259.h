#pragma once
// The master 8259A programmable interrupt controller as the BIOS leaves it:
// eight lines on vectors 0x08-0x0F, fully nested priority (line 0 highest),
// non-specific end of interrupt.
//
// Datasheet facts followed:
// - Port 0x21 reads and writes the interrupt mask register (OCW1); a set bit
//   masks its line.
// - Port 0x20 takes OCW2 and OCW3. 0x20 is the non-specific EOI: it clears the
//   highest-priority in-service bit. OCW3 with RR set selects whether a read
//   of port 0x20 returns the request (0x0A) or the in-service register (0x0B).
// - A request is delivered when its line is unmasked and no line of equal or
//   higher priority is in service. Acknowledging it sets its in-service bit.
//
// Requests are level-sensitive here: the request register follows the
// devices' lines, so after an EOI a line whose device still requests is
// pending again at once.
//
// The line to deliver next is worked out whenever a register changes, so
// asking for it, which every platform boundary does, costs one load.
#include <cstdint>

namespace pc {

inline constexpr uint16_t PicCommandPort = 0x20;
inline constexpr uint16_t PicMaskPort = 0x21;
inline constexpr uint8_t PicVectorBase = 0x08;
inline constexpr uint8_t PicLineCount = 8;

enum class PicCommand : uint8_t {
  NonSpecificEoi = 0x20,
  ReadIrr = 0x0A,  // OCW3: next read of port 0x20 returns the request register
  ReadIsr = 0x0B,  // OCW3: next read of port 0x20 returns the in-service register
};

class Pic8259 {
 public:
  void Reset();

  uint8_t Read(uint16_t port) const;
  void Write(uint16_t port, uint8_t value) {
    // The end of interrupt that closes every service, inline; the rest out
    // of line.
    if (port == PicCommandPort && value == static_cast<uint8_t>(PicCommand::NonSpecificEoi)) {
      EndOfInterrupt();
      return;
    }
    WriteRegister(port, value);
  }

  // The devices' request lines, one bit per line, as they stand now.
  void SetRequestLines(uint8_t lines) {
    if (lines == irr_) return;
    irr_ = lines;
    Resolve();
  }

  // The line to deliver next, or -1. Does not acknowledge.
  int PendingLine() const { return pending_; }
  // Acknowledge (INTA): marks the line in service. The pending line itself
  // then blocks itself and every line below it, and no line above it
  // requests (else it would be the pending one): nothing is pending.
  void Acknowledge(int line) {
    isr_ = static_cast<uint8_t>(isr_ | (1u << line));
    if (line == pending_) {
      pending_ = -1;
    } else {
      Resolve();
    }
  }

  uint8_t Imr() const { return imr_; }
  uint8_t Isr() const { return isr_; }
  uint8_t Irr() const { return irr_; }
  uint32_t EoiCount() const { return eoiCount_; }

 private:
  void Resolve();  // works out pending_ from the registers
  void WriteRegister(uint16_t port, uint8_t value);
  // Non-specific EOI: the highest-priority line in service (the lowest set
  // bit) is done.
  void EndOfInterrupt() {
    ++eoiCount_;
    if (isr_ != 0) {
      isr_ = static_cast<uint8_t>(isr_ & (isr_ - 1));
      Resolve();
    }
  }

  uint8_t imr_ = 0xB8;  // as a PC BIOS leaves it: timer, keyboard, cascade, FDC open
  uint8_t isr_ = 0;
  uint8_t irr_ = 0;
  bool readIsr_ = false;
  uint32_t eoiCount_ = 0;
  int pending_ = -1;
};

}  // namespace pc
