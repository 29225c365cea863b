#include "transfer/XmReceiveFile.h"

#include <algorithm>
#include <cstring>

#include "transfer/Channel.h"
#include "transfer/Xmodem.h"

namespace {

// The held bytes of the buffer and the room a block goes into when it would
// not fit behind them.
class HeldBytes {
 public:
  HeldBytes(uint16_t port, const TransferBuffer& buffer, XmFileSink* sink)
      : port_(port), buffer_(buffer), sink_(sink) {}

  // Where the next block is received: room for 1024 bytes.
  uint8_t* Place() {
    inRoom_ = buffer_.Size - held_ < LongBlockSize;
    return inRoom_ ? room_ : buffer_.Data + held_;
  }

  // Keeps the block just received at Place(); a full buffer is written.
  void Keep(uint16_t count) {
    const uint16_t space = static_cast<uint16_t>(buffer_.Size - held_);
    const uint16_t taken = std::min(count, space);
    if (inRoom_) std::memcpy(buffer_.Data + held_, room_, taken);
    held_ = static_cast<uint16_t>(held_ + taken);
    if (held_ < buffer_.Size) return;
    if (!Write(buffer_.Data, buffer_.Size)) XferForceAbort(port_);
    held_ = static_cast<uint16_t>(count - taken);  // what did not fit comes first now
    if (held_ > 0) std::memcpy(buffer_.Data, room_ + taken, held_);
  }

  // Writes what is held and closes the sink, once; false when either
  // failed.
  bool WriteRest() {
    if (!finished_) {
      finished_ = true;
      finishedOk_ = (held_ == 0 || Write(buffer_.Data, held_)) && (sink_ == nullptr || sink_->Seal());
      held_ = 0;
    }
    return finishedOk_;
  }
  static bool EndCheck(void* self) { return static_cast<HeldBytes*>(self)->WriteRest(); }

 private:
  bool Write(const uint8_t* data, uint32_t n) { return sink_ == nullptr || sink_->Write(data, n); }

  uint16_t port_;
  const TransferBuffer& buffer_;
  XmFileSink* sink_;
  uint16_t held_ = 0;
  bool inRoom_ = false;  // the last Place() was the room
  bool finished_ = false;
  bool finishedOk_ = false;
  uint8_t room_[LongBlockSize];
};

}  // namespace

XmFileReceived XmReceiveFile(uint16_t port, const TransferBuffer& buffer, uint8_t start,
                             XmFileSink* sink) {
  XmFileReceived out;
  HeldBytes held(port, buffer, sink);
  uint8_t response = start;
  XferRestart(port);
  XferSetBatch(port, false);
  XmSetEndCheck(port, HeldBytes::EndCheck, &held);
  XferResult result = XferOk;
  do {
    uint16_t count = 0;
    result = XmReceiveBlock(port, held.Place(), count, XmByteTimeoutUnits, response);
    if (result == XferOk) {
      out.Kept += count;
      held.Keep(count);
    }
    if (result == XferDuplicate) result = XferOk;  // nothing new to keep
  } while (result == XferOk);
  out.Result = result;
  XmSetEndCheck(port, nullptr, nullptr);
  out.Complete = result == XferEndOfTransmission && held.WriteRest();
  XferSetBatch(port, false);
  XferRestart(port);
  return out;
}
