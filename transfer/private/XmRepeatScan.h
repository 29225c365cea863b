#pragma once
// Internal to the receiver: reads the bytes a purge throws away as blocks,
// to tell whether they were nothing but whole, good resends of the block
// the receiver has just answered.
//
// A sender that resends the block it is on before the receiver's answer has
// reached it has had no answer yet: an ACK then is the right one. Anything
// else in the purge (another number or size, a broken copy, EOT, noise)
// means the sender may be on something the receiver has not read, and an
// ACK could be taken for the answer to that.
#include <cstdint>

struct XmRepeatScan {
  uint8_t Number = 0;   // the block answered: its number on the line
  uint16_t Size = 0;    // and its data size, 128 or 1024
  bool CrcMode = true;  // the check of the reception
  uint16_t Copies = 0;  // whole, good copies seen
  bool Other = false;   // any byte that was not part of such a copy

  // Takes one discarded byte.
  void Feed(uint8_t b);
  // A copy has begun and is not yet whole.
  bool InBlock() const { return at_ > 0; }
  // At least one byte came, and all of it formed whole, good copies.
  bool OnlyRepeats() const { return Copies > 0 && !Other && at_ == 0; }

 private:
  void Spoil(uint8_t b);
  uint16_t at_ = 0;  // bytes of the copy in hand seen so far
  uint16_t crc_ = 0;
  uint8_t sum_ = 0;
};
