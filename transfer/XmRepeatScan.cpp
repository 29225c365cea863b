/*
 * Counts the whole copies of one known block in a stream of bytes, judging each by header, number,
 * complement and check. Feed takes one byte and at_ holds the place in the frame. A byte that does
 * not fit sets Other and restarts the match.
 */
#include "transfer/private/XmRepeatScan.h"

#include "transfer/Check.h"
#include "transfer/private/ChannelTable.h"
#include "transfer/XferTypes.h"

namespace {
constexpr uint16_t FrameBytes = 3;  // header byte, number, complement
}  // namespace

void XmRepeatScan::Spoil(uint8_t b) {
  Other = true;
  at_ = 0;
  Feed(b);  // the byte may begin a copy of its own; at 0 it cannot spoil again
}

void XmRepeatScan::Feed(uint8_t b) {
  const uint8_t header = Size == LongBlockSize ? STX : SOH;
  if (at_ == 0) {
    if (b == header) {
      at_ = 1;
      crc_ = 0;
      sum_ = 0;
    } else {
      Other = true;
    }
    return;
  }
  if (at_ == 1) {
    if (b != Number) return Spoil(b);
    ++at_;
    return;
  }
  if (at_ == 2) {
    if (b != static_cast<uint8_t>(0xFF - Number)) return Spoil(b);
    ++at_;
    return;
  }
  const uint16_t data = static_cast<uint16_t>(at_ - FrameBytes);
  if (data < Size) {
    crc_ = CrcStep(b, crc_);
    sum_ = SumStep(b, sum_);
    ++at_;
    return;
  }
  // With 128 data bytes, at_ 131 gives 0 here: the sum or the CRC's high byte.
  const uint16_t check = static_cast<uint16_t>(data - Size);
  if (!CrcMode) {
    if (b != sum_) return Spoil(b);
    at_ = 0;
    ++Copies;
    return;
  }
  if (check == 0) {
    // Two zero bytes complete the CRC, as in QueueBlock.
    crc_ = CrcStep(0, CrcStep(0, crc_));
    if (b != static_cast<uint8_t>(crc_ >> 8)) return Spoil(b);
    ++at_;
    return;
  }
  if (b != static_cast<uint8_t>(crc_)) return Spoil(b);
  at_ = 0;
  ++Copies;
}
