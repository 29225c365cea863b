/*
 * Carries a UART's bytes over two already open descriptors, which it borrows and does not close.
 * Open records their flags and makes them non-blocking, Pump moves bytes between them and the
 * buffer that Receive and Transmit use, and Shutdown puts flags and terminal settings back.
 */
#include "platform/backends/StdioLine.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace pc {

std::unique_ptr<StdioLine> StdioLine::Open(std::string& error, int in, int out) {
  std::unique_ptr<StdioLine> line(new StdioLine);
  line->in_ = in;
  line->out_ = out;
  // Both flag words are read before either is changed: the two descriptors may share one open file
  // description (a terminal), and a later read would then pick up O_NONBLOCK as if it were the
  // earlier state.
  line->inFlags_ = fcntl(in, F_GETFL);
  line->outFlags_ = fcntl(out, F_GETFL);
  if (line->inFlags_ < 0 || line->outFlags_ < 0) {
    error = std::string("standard input or output is not open: ") + std::strerror(errno);
    return nullptr;
  }
  if (isatty(in)) {
    host::SaveTermios(in, line->savedTty_);
    host::MakeRaw(in);
  }
  fcntl(in, F_SETFL, line->inFlags_ | O_NONBLOCK);
  fcntl(out, F_SETFL, line->outFlags_ | O_NONBLOCK);
  line->open_ = true;
  return line;
}

StdioLine::~StdioLine() { Shutdown(); }

bool StdioLine::Pump() {
  if (!open_ || !pace_.Due()) return false;
  bool changed = false;
  if (!ended_) {
    const host::StreamEvent ev = stream_.Service(in_, out_);
    if (ev.Ended) ended_ = true;
    changed = ev.Moved || ev.Ended;
  } else if (stream_.OutputPending()) {
    changed = stream_.Flush(out_).Moved;
  }
  return changed;
}

bool StdioLine::Receive(RxByte& out) {
  out.Errors = 0;
  return stream_.TakeByte(out.Value);
}

bool StdioLine::Transmit(uint8_t byte) { return !open_ || stream_.PutByte(byte); }

ModemInputs StdioLine::ReadModemInputs() {
  const bool up = open_ && !ended_;
  return ModemInputs{.Cts = up, .Dsr = up, .Ri = false, .Dcd = up};
}

void StdioLine::AddWaits(std::vector<pollfd>& set) const {
  if (!open_) return;
  if (!ended_) set.push_back({in_, POLLIN, 0});
  if (stream_.OutputPending()) set.push_back({out_, POLLOUT, 0});
}

void StdioLine::Flush() {
  if (open_) stream_.Flush(out_);
}

void StdioLine::Shutdown() {
  if (!open_) return;
  // Up to 100 tries with 2 ms pauses, so a reader that has stopped costs about 200 ms.
  for (int tries = 0; tries < 100 && stream_.OutputPending(); ++tries) {
    if (stream_.Flush(out_).Ended) break;
    if (stream_.OutputPending()) usleep(2000);
  }
  fcntl(in_, F_SETFL, inFlags_);
  fcntl(out_, F_SETFL, outFlags_);
  host::RestoreTermios(in_, savedTty_);
  open_ = false;
  stream_.Clear();
}

}  // namespace pc
