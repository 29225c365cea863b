#pragma once
// The byte buffers between a backend and its host side.
//
// Received bytes are read in chunks into the input buffer, and only when it
// is empty; the UART takes them one at a time. Bytes the UART sends collect
// in the output buffer and are written in one go. Fill, Flush and Service
// are the only places that make system calls; the backends call them when
// their IoPace is due, never per byte.
//
// The calls go through a StreamIo. On plain descriptors (a pty master, a
// socket, standard input and output) the stream builds its own; the host
// serial device passes its device layer, for which a test can stand in a
// fake. What an ended stream means (a dead link, a vanished device) is the
// backend's to decide: the stream only reports it and keeps its bytes.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace pc {

// What one read or write call did.
struct IoResult {
  ssize_t Count = 0;  // bytes moved, or -1
  int Error = 0;      // errno value when Count is -1
};

namespace host {

// The two calls a stream makes; each retries when interrupted (EINTR).
class StreamIo {
 public:
  virtual ~StreamIo() = default;
  virtual IoResult Read(uint8_t* buf, size_t n) = 0;
  virtual IoResult Write(const uint8_t* buf, size_t n) = 0;
};

// One read or write on a descriptor, tried again when a signal cut it short.
// With socket set, the write is a send() that raises no SIGPIPE.
IoResult ReadDescriptor(int fd, uint8_t* buf, size_t n);
IoResult WriteDescriptor(int fd, const uint8_t* buf, size_t n, bool socket = false);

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
  bool OutputPending() const { return outHead_ != outTail_; }
  size_t OutputCount() const { return outTail_ - outHead_; }
  void Clear() { inHead_ = inTail_ = outHead_ = outTail_ = 0; }

  // Reads once when the input buffer is empty. Ended on end of file or on
  // an error other than "try later" (EAGAIN).
  StreamEvent Fill(StreamIo& io);
  // Writes what is pending until it is all out or the host would block.
  // Ended on an error other than "try later"; the bytes stay pending.
  StreamEvent Flush(StreamIo& io);
  // Fill, then Flush unless the stream ended.
  StreamEvent Service(StreamIo& io);

  // The same on plain descriptors. With socket set, writes use send()
  // without SIGPIPE.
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

// Reads, on any stream or host input, that took at least half the room they
// had: the descriptor may hold more already. The idle logic looks whether
// news waits before it sleeps only after such a read; after short reads the
// descriptors were drained, and a look would cost a system call a wake-up.
uint64_t BigReads();
void NoteRead(size_t count, size_t room);

}  // namespace host
}  // namespace pc
