#include "platform/backends/FdStream.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pc::host {

bool IsHangup(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE ||
         error == ECONNRESET || error == EBADF || error == ENOTCONN || error == ETIMEDOUT;
}

void FdStream::Compact() {
  std::memmove(out_, out_ + outHead_, outTail_ - outHead_);
  outTail_ -= outHead_;
  outHead_ = 0;
}

StreamEvent FdStream::Flush(int writeFd, bool socket) {
  StreamEvent ev;
  while (outHead_ != outTail_) {
    const size_t n = outTail_ - outHead_;
    const ssize_t w = socket ? send(writeFd, out_ + outHead_, n, MSG_NOSIGNAL)
                             : write(writeFd, out_ + outHead_, n);
    if (w > 0) {
      outHead_ += static_cast<size_t>(w);
      ev.Moved = true;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    ev.Ended = true;
    ev.Error = w < 0 ? errno : EPIPE;
    break;
  }
  if (outHead_ == outTail_) outHead_ = outTail_ = 0;
  return ev;
}

StreamEvent FdStream::Service(int readFd, int writeFd, bool socket) {
  StreamEvent ev;
  if (inHead_ == inTail_) {
    inHead_ = inTail_ = 0;
    ssize_t r;
    do {
      r = read(readFd, in_, Capacity);
    } while (r < 0 && errno == EINTR);
    if (r > 0) {
      inTail_ = static_cast<size_t>(r);
      ev.Moved = true;
    } else if (r == 0) {
      ev.Ended = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ev.Ended = true;
      ev.Error = errno;
    }
  }
  if (!ev.Ended && OutputPending()) {
    const StreamEvent w = Flush(writeFd, socket);
    ev.Moved |= w.Moved;
    ev.Ended = w.Ended;
    ev.Error = w.Error;
  }
  return ev;
}

}  // namespace pc::host
