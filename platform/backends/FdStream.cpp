/*
 * Moves bytes between a stream's two fixed buffers and the host, and sorts each result into moved,
 * try later or ended. Service reads first and writes only if the stream has not ended. Both
 * buffers are spans between a head and a tail index that return to 0 once empty.
 */
#include "platform/backends/FdStream.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pc::host {

namespace {

bool TryLater(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

uint64_t bigReads = 0;

// Reads from one descriptor and writes to another (the same one for a pty
// master or a socket).
class DescriptorIo final : public StreamIo {
 public:
  DescriptorIo(int readFd, int writeFd, bool socket)
      : readFd_(readFd), writeFd_(writeFd), socket_(socket) {}

  IoResult Read(uint8_t* buf, size_t n) override { return ReadDescriptor(readFd_, buf, n); }
  IoResult Write(const uint8_t* buf, size_t n) override {
    return WriteDescriptor(writeFd_, buf, n, socket_);
  }

 private:
  int readFd_;
  int writeFd_;
  bool socket_;
};

}  // namespace

// errno is picked up only after a failure, since a successful read leaves it meaningless.
IoResult ReadDescriptor(int fd, uint8_t* buf, size_t n) {
  ssize_t r;
  do {
    r = read(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return {r, r < 0 ? errno : 0};
}

IoResult WriteDescriptor(int fd, const uint8_t* buf, size_t n, bool socket) {
  ssize_t w;
  do {
    w = socket ? send(fd, buf, n, MSG_NOSIGNAL) : write(fd, buf, n);
  } while (w < 0 && errno == EINTR);
  return {w, w < 0 ? errno : 0};
}

bool IsHangup(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE ||
         error == ECONNRESET || error == EBADF || error == ENOTCONN || error == ETIMEDOUT;
}

uint64_t BigReads() { return bigReads; }

void NoteRead(size_t count, size_t room) {
  // With room for 4096 bytes, 2048 count as a big read and 2047 do not.
  if (count >= room / 2) ++bigReads;
}

// The spans can overlap, hence memmove. Head 1000 and tail 4096 become 0 and 3096, which frees
// 1000 bytes at the end.
void FdStream::Compact() {
  std::memmove(out_, out_ + outHead_, outTail_ - outHead_);
  outTail_ -= outHead_;
  outHead_ = 0;
}

StreamEvent FdStream::Fill(StreamIo& io) {
  StreamEvent ev;
  // With bytes still unread no call is made, so an end of file shows only after the UART has taken
  // them all.
  if (inHead_ != inTail_) return ev;
  inHead_ = inTail_ = 0;
  const IoResult r = io.Read(in_, Capacity);
  if (r.Count > 0) {
    inTail_ = static_cast<size_t>(r.Count);
    NoteRead(inTail_, Capacity);
    ev.Moved = true;
  } else if (r.Count == 0) {
    ev.Ended = true;
  } else if (!TryLater(r.Error)) {
    ev.Ended = true;
    ev.Error = r.Error;
  }
  return ev;
}

StreamEvent FdStream::Flush(StreamIo& io) {
  StreamEvent ev;
  while (outHead_ != outTail_) {
    const IoResult w = io.Write(out_ + outHead_, outTail_ - outHead_);
    if (w.Count > 0) {
      outHead_ += static_cast<size_t>(w.Count);
      ev.Moved = true;
      // A short write is no error; the loop offers the rest until the host would block.
      continue;
    }
    if (w.Count < 0 && TryLater(w.Error)) break;
    ev.Ended = true;
    // A write of 0 bytes sets no errno, so EPIPE stands in and the loop cannot spin.
    ev.Error = w.Count < 0 ? w.Error : EPIPE;
    break;
  }
  if (outHead_ == outTail_) outHead_ = outTail_ = 0;
  return ev;
}

StreamEvent FdStream::Service(StreamIo& io) {
  StreamEvent ev = Fill(io);
  if (!ev.Ended && OutputPending()) {
    const StreamEvent w = Flush(io);
    // Moved may already be true from the read and must survive a write that moved nothing.
    ev.Moved |= w.Moved;
    ev.Ended = w.Ended;
    ev.Error = w.Error;
  }
  return ev;
}

StreamEvent FdStream::Service(int readFd, int writeFd, bool socket) {
  DescriptorIo io(readFd, writeFd, socket);
  return Service(io);
}

StreamEvent FdStream::Flush(int writeFd, bool socket) {
  // Flush never reads, so the read descriptor can be -1.
  DescriptorIo io(-1, writeFd, socket);
  return Flush(io);
}

}  // namespace pc::host
