#pragma once
// Far ends that speak Xmodem on a test wire, for tests of the commands that
// run whole transfers: a sender that answers the receiver's prompts with its
// blocks, and a receiver that starts with 'C', takes and checks the blocks
// and acknowledges them. Both react at once to what the program sends.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/dos/DosClock.h"
#include "platform/backends/TestWire.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A block on the line, CRC mode: SOH/STX, number, complement, data, CRC.
Bytes XmodemBlock(uint8_t number, const Bytes& data);

class XmodemSenderPeer {
 public:
  // Sends the blocks (each 128 or 1024 bytes), then EOT until acknowledged.
  XmodemSenderPeer(pc::TestWire& wire, std::vector<Bytes> blocks);
  ~XmodemSenderPeer();

  // Sends block k (1-based) a second time after its ACK.
  int RepeatBlock = 0;
  // Sends three CANs instead of block k.
  int CancelAtBlock = 0;
  // Every block goes out with a broken check.
  bool CorruptAll = false;
  // Called at every ACK the program sends, with the number of the block it
  // acknowledges (0 for an EOT).
  std::function<void(int)> OnAck;

  int Acks() const { return acks_; }
  int Nak() const { return naks_; }
  int Cans() const { return cans_; }
  bool Finished() const { return finished_; }

 private:
  void OnByte(uint8_t b);
  void SendCurrent();
  pc::TestWire& wire_;
  std::vector<Bytes> blocks_;
  size_t next_ = 0;        // index of the block to send next
  bool started_ = false;
  bool repeated_ = false;
  bool inEot_ = false;
  bool finished_ = false;
  int acks_ = 0, naks_ = 0, cans_ = 0;
};

class XmodemReceiverPeer {
 public:
  // Prompts with 'C' every 3 s of the virtual clock until a block begins.
  XmodemReceiverPeer(pc::TestWire& wire, const pc::VirtualClock& clock);
  ~XmodemReceiverPeer();

  // Answers the first EOT with NAK, as some receivers do.
  bool NakFirstEot = false;
  // Says nothing to any EOT (its last answer lost at its exit).
  bool SilentToEot = false;

  const std::vector<Bytes>& Blocks() const { return blocks_; }
  std::vector<uint8_t> Headers() const { return headers_; }
  int Eots() const { return eots_; }
  bool Finished() const { return finished_; }
  int Cans() const { return cans_; }

 private:
  void OnByte(uint8_t b);
  void Prompt();
  pc::TestWire& wire_;
  const pc::VirtualClock& clock_;
  int64_t nextPromptMs_ = 0;
  bool started_ = false;
  Bytes pending_;
  std::vector<Bytes> blocks_;
  std::vector<uint8_t> headers_;
  int eots_ = 0, cans_ = 0;
  bool finished_ = false;
};

}  // namespace testsupport
