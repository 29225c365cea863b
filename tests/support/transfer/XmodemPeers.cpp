/*
 * Plays both roles of a CRC-mode Xmodem transfer as small state machines fed one byte at a time by
 * the wire's transmit callback. The sender moves on at an ACK and resends on NAK; the receiver
 * collects a whole block, then answers it. XmodemBlock frames the sender's data and gives the
 * receiver its reference for checking.
 */
#include "tests/support/transfer/XmodemPeers.h"

#include <algorithm>

#include "transfer/Check.h"
#include "transfer/XferTypes.h"

namespace testsupport {

namespace {
uint16_t Crc(const Bytes& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) crc = CrcStep(b, crc);
  crc = CrcStep(0, crc);
  return CrcStep(0, crc);
}
}  // namespace

Bytes XmodemBlock(uint8_t number, const Bytes& data) {
  Bytes block(3 + data.size() + 2);
  block[0] = data.size() == 1024 ? STX : SOH;
  block[1] = number;
  // Number and complement add up to 255: number 1 is followed by 254.
  block[2] = static_cast<uint8_t>(255 - number);
  std::copy(data.begin(), data.end(), block.begin() + 3);
  block.resize(3 + data.size());
  const uint16_t crc = Crc(data);
  block.push_back(static_cast<uint8_t>(crc >> 8));
  block.push_back(static_cast<uint8_t>(crc & 0xFF));
  return block;
}

XmodemSenderPeer::XmodemSenderPeer(pc::TestWire& wire, std::vector<Bytes> blocks)
    : wire_(wire), blocks_(std::move(blocks)) {
  wire_.OnTransmit = [this](uint8_t b) { OnByte(b); };
}

// The callback holds this, so it has to go before the object does.
XmodemSenderPeer::~XmodemSenderPeer() { wire_.OnTransmit = nullptr; }

void XmodemSenderPeer::SendCurrent() {
  if (next_ >= blocks_.size()) {
    inEot_ = true;
    wire_.Send(EOT);
    return;
  }
  if (CancelAtBlock == static_cast<int>(next_) + 1) {
    wire_.Send(Bytes{CAN, CAN, CAN});
    finished_ = true;
    return;
  }
  // The number on the line is one byte and wraps: the 256th block carries 0.
  Bytes block = XmodemBlock(static_cast<uint8_t>(next_ + 1), blocks_[next_]);
  if (CorruptAll) block.back() ^= 0xFF;
  wire_.Send(block);
}

void XmodemSenderPeer::OnByte(uint8_t b) {
  if (finished_) return;
  if (b == CAN) {
    if (++cans_ >= 2) finished_ = true;
    return;
  }
  if (!started_) {
    if (b == CrcRequest || b == NAK) {
      started_ = true;
      SendCurrent();
    }
    return;
  }
  if (b == ACK) {
    ++acks_;
    if (inEot_) {
      finished_ = true;
      if (OnAck) OnAck(0);
      return;
    }
    if (OnAck) OnAck(static_cast<int>(next_) + 1);
    // next_ stays put for the repeat, so the same block goes out; repeated_ lets its second ACK
    // move on.
    if (RepeatBlock == static_cast<int>(next_) + 1 && !repeated_) {
      repeated_ = true;
      SendCurrent();
      return;
    }
    ++next_;
    SendCurrent();
  } else if (b == NAK) {
    ++naks_;
    // After the last block next_ is past the end, so a NAK then brings another EOT.
    SendCurrent();
  }
}

XmodemReceiverPeer::XmodemReceiverPeer(pc::TestWire& wire, const pc::VirtualClock& clock)
    : wire_(wire), clock_(clock) {
  wire_.OnTransmit = [this](uint8_t b) { OnByte(b); };
  wire_.OnPump = [this] { Prompt(); };
}

XmodemReceiverPeer::~XmodemReceiverPeer() {
  wire_.OnTransmit = nullptr;
  wire_.OnPump = nullptr;
}

void XmodemReceiverPeer::Prompt() {
  if (started_ || finished_ || clock_.ElapsedMs() < nextPromptMs_) return;
  nextPromptMs_ = clock_.ElapsedMs() + 3000;
  wire_.Send(CrcRequest);
}

void XmodemReceiverPeer::OnByte(uint8_t b) {
  if (finished_) return;
  // EOT and CAN act as control bytes between blocks; inside a block the same values are data.
  if (pending_.empty()) {
    if (b == EOT) {
      ++eots_;
      started_ = true;
      if (SilentToEot) {
        finished_ = true;
        return;
      }
      wire_.Send(NakFirstEot && eots_ == 1 ? NAK : ACK);
      if (!(NakFirstEot && eots_ == 1)) finished_ = true;
      return;
    }
    if (b == CAN) {
      if (++cans_ >= 2) finished_ = true;
      return;
    }
    if (b != SOH && b != STX) return;
    started_ = true;
  }
  pending_.push_back(b);
  const size_t size = pending_[0] == STX ? 1024 : 128;
  // A block is complete at 133 bytes after SOH and at 1029 after STX.
  if (pending_.size() < 3 + size + 2) return;
  Bytes data(pending_.begin() + 3, pending_.begin() + 3 + static_cast<long>(size));
  // Rebuilding the block from its number and data checks complement and CRC in one comparison. The
  // number is not held against the sequence, so a repeated block is stored again.
  const Bytes expected = XmodemBlock(pending_[1], data);
  const bool good = expected == pending_;
  headers_.push_back(pending_[0]);
  pending_.clear();
  if (good) {
    blocks_.push_back(std::move(data));
    wire_.Send(ACK);
  } else {
    wire_.Send(NAK);
  }
}

}  // namespace testsupport
