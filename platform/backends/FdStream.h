#pragma once
// The byte buffers between a backend and its host descriptor.
//
// Received bytes are read in chunks into the input buffer, and only when it
// is empty; the UART takes them one at a time. Bytes the UART sends collect
// in the output buffer and are written in one go. Service() is the only
// place that makes system calls; the backends call it when their IoPace is
// due, never per byte.
#include <cstddef>
#include <cstdint>

namespace pc::host {

struct StreamEvent {
  bool Moved = false;  // bytes were read or written
  bool Ended = false;  // end of file, hangup, or a broken connection
  int Error = 0;       // the errno value that ended the stream, if any
};

class FdStream {
 public:
  static constexpr size_t Capacity = 4096;

  bool TakeByte(uint8_t& out) {
    if (inHead_ == inTail_) return false;
    out = in_[inHead_++];
    return true;
  }
  // False when the output buffer is full: the UART keeps its byte.
  bool PutByte(uint8_t b) {
    if (outTail_ == Capacity) {
      if (outHead_ == 0) return false;
      Compact();
    }
    out_[outTail_++] = b;
    return true;
  }
  bool InputWaiting() const { return inHead_ != inTail_; }
  bool OutputPending() const { return outHead_ != outTail_; }
  void Clear() { inHead_ = inTail_ = outHead_ = outTail_ = 0; }

  // Reads when the input buffer is empty, writes what is pending. With
  // socket set, writes use send() without SIGPIPE.
  StreamEvent Service(int readFd, int writeFd, bool socket = false);
  StreamEvent Flush(int writeFd, bool socket = false);

 private:
  void Compact();

  uint8_t in_[Capacity] = {};
  uint8_t out_[Capacity] = {};
  size_t inHead_ = 0, inTail_ = 0;
  size_t outHead_ = 0, outTail_ = 0;
};

// Ends that mean the far side is gone rather than "try later".
bool IsHangup(int error);

}  // namespace pc::host
