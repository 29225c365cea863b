/*
 * Connects an emulated UART to a host tty. HostSerialIo makes the system calls, and
 * SerialDeviceLine decides when to make them: Pump moves bytes between the device and stream_ and
 * refreshes the cached modem inputs, while Receive and Transmit touch just the buffer. Settings
 * and DTR/RTS are remembered even with no device open and are written again when one opens. alive_
 * tells whether a device is held, retry_ whether a lost one is looked for, and shut_ ends both for
 * good.
 */
#include "platform/backends/SerialDevice.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pc {

// The modem bits go to and from ioctl untranslated, so a host with other TIOCM_* values must fail
// to compile.
static_assert(modem::Dtr == TIOCM_DTR && modem::Rts == TIOCM_RTS && modem::Cts == TIOCM_CTS &&
              modem::Dcd == TIOCM_CAR && modem::Ri == TIOCM_RNG && modem::Dsr == TIOCM_DSR);

namespace {

class HostSerialIo final : public SerialDeviceIo {
 public:
  ~HostSerialIo() override { Close(); }

  int Open(const std::string& path) override {
    Close();
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = 0;
    // flock stops programs that lock the same way, TIOCEXCL stops later plain opens. A lock held
    // elsewhere is reported as EBUSY, and the termios are saved before MakeRaw changes them.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      err = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (ioctl(fd, TIOCEXCL) != 0) {
      err = errno;
    } else if ((err = host::SaveTermios(fd, saved_)) == 0) {
      err = host::MakeRaw(fd);
    }
    if (err) {
      close(fd);
      saved_.Valid = false;
      return err;
    }
    fd_ = fd;
    return 0;
  }

  void Close() override {
    if (fd_ < 0) return;
    // The termios go back while the lock is still held, so that the next program to get the device
    // does not have its settings changed under it.
    host::RestoreTermios(fd_, saved_);
    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
    saved_.Valid = false;
  }

  int Descriptor() const override { return fd_; }

  IoResult Read(uint8_t* buf, size_t n) override { return host::ReadDescriptor(fd_, buf, n); }
  IoResult Write(const uint8_t* buf, size_t n) override {
    return host::WriteDescriptor(fd_, buf, n);
  }

  int SetMode(const host::LineMode& mode) override { return host::ApplyModeExactly(fd_, mode); }
  // TIOCMBIS and TIOCMBIC change just the bits in the mask, so DTR can move without touching RTS.
  int RaiseModemBits(int bits) override { return ioctl(fd_, TIOCMBIS, &bits) == 0 ? 0 : errno; }
  int LowerModemBits(int bits) override { return ioctl(fd_, TIOCMBIC, &bits) == 0 ? 0 : errno; }
  int GetModemBits(int& bits) override { return ioctl(fd_, TIOCMGET, &bits) == 0 ? 0 : errno; }
  int SetBreak(bool on) override { return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : errno; }
  int QueuedOutput(int& bytes) override { return ioctl(fd_, TIOCOUTQ, &bytes) == 0 ? 0 : errno; }

 private:
  int fd_ = -1;
  host::SavedTermios saved_;
};

// A read of 0 on a tty in raw mode with CLOCAL means the tty was hung up;
// other errors than a hangup leave the device in place, to be tried again.
bool IsVanished(const host::StreamEvent& ev) {
  return ev.Ended && (ev.Error == 0 || host::IsHangup(ev.Error));
}

}  // namespace

std::unique_ptr<SerialDeviceIo> MakeHostSerialIo() { return std::make_unique<HostSerialIo>(); }

std::string DeviceOpenError(int error) {
  switch (error) {
    case ENOENT: return "no such device";
    case EACCES:
    case EPERM: return "permission denied";
    case EBUSY:
    case EWOULDBLOCK: return "busy: in use by another program";
    case ENOTTY: return "not a serial device";
    case EIO:
    case ENXIO:
    case ENODEV: return "no device answers there";
    default: return std::strerror(error);
  }
}

std::unique_ptr<SerialDeviceLine> SerialDeviceLine::Open(const std::string& path,
                                                         std::unique_ptr<SerialDeviceIo> io,
                                                         std::string& error) {
  std::unique_ptr<SerialDeviceLine> line(new SerialDeviceLine);
  line->path_ = path;
  line->io_ = std::move(io);
  if (int err = line->io_->Open(path)) {
    error = DeviceOpenError(err);
    return nullptr;
  }
  line->alive_ = true;
  // The device's own DTR/RTS state is unknown; the UART's MCR is all low
  // until the driver writes it, so say so.
  line->io_->LowerModemBits(modem::Dtr | modem::Rts);
  // A hangup found here already makes the line dead through Vanish; the line is still returned,
  // and Pump looks for the device again.
  line->PollModemLines();
  return line;
}

std::unique_ptr<SerialDeviceLine> SerialDeviceLine::OnDemand(const std::string& path,
                                                             std::unique_ptr<SerialDeviceIo> io) {
  std::unique_ptr<SerialDeviceLine> line(new SerialDeviceLine);
  line->path_ = path;
  line->io_ = std::move(io);
  line->onDemand_ = true;
  // With alive_ false as well this is Standby, in which Pump leaves the device alone.
  line->retry_ = false;
  return line;
}

SerialDeviceLine::~SerialDeviceLine() { Shutdown(); }

void SerialDeviceLine::SetPortOpen(bool open) {
  // Lines made by Open hold their device whatever the port does.
  if (!onDemand_ || shut_) return;
  if (!open) {
    // Done even when the device has vanished, as Release also ends the search for it.
    Release();
    return;
  }
  if (alive_ || retry_) return;  // held already, or being looked for
  if (io_->Open(path_) != 0) return;  // nothing attached until the next open
  alive_ = true;
  retry_ = true;  // from now on a vanished device is looked for, as any
  // The device's own DTR/RTS are unknown: what the driver wrote so far goes
  // on (the open comes before the MCR's new DTR and RTS).
  if (haveSettings_) settingsTaken_ = io_->SetMode(ModeNow()) == 0;
  PushModemOutputs();
  PollModemLines();
}

void SerialDeviceLine::Release() {
  DrainAndClose();
  retry_ = false;
  // Drops received bytes nobody took and output that Drain could not send, so the next opening
  // starts empty.
  stream_.Clear();
}

void SerialDeviceLine::DrainAndClose() {
  if (alive_) {
    // Drain may find the device gone and close it through Vanish; the second Close is then
    // harmless.
    Drain();
    io_->Close();
  }
  alive_ = false;
  inputs_ = {};
}

// Nothing is drained, as there is no device to send to. Flush and PollModemLines can both end up
// here, so code that runs after them must look at alive_ again.
void SerialDeviceLine::Vanish() {
  io_->Close();
  alive_ = false;
  stream_.Clear();
  inputs_ = {};
  reopenPace_.Force();
}

// Writes both lines whatever their last state, since a freshly opened device's state is unknown.
// With DTR up and RTS down, raise is 0x002 and lower is 0x004.
void SerialDeviceLine::PushModemOutputs() {
  const int raise = (dtr_ ? modem::Dtr : 0) | (rts_ ? modem::Rts : 0);
  const int lower = (dtr_ ? 0 : modem::Dtr) | (rts_ ? 0 : modem::Rts);
  if (raise) io_->RaiseModemBits(raise);
  if (lower) io_->LowerModemBits(lower);
}

bool SerialDeviceLine::TryReopen() {
  if (io_->Open(path_) != 0) return false;
  alive_ = true;
  // The mode is set before DTR and RTS, so the far end sees them rise on a line already at its
  // speed. A refusal leaves settingsTaken_ false, and ApplyLineSettings then tries the same
  // settings again.
  if (haveSettings_) settingsTaken_ = io_->SetMode(ModeNow()) == 0;
  PushModemOutputs();
  PollModemLines();
  return true;
}

bool SerialDeviceLine::PollModemLines() {
  int bits = 0;
  if (int err = io_->GetModemBits(bits)) {
    if (host::IsHangup(err)) Vanish();
    // A vanished device counts as a change; after another error the cached inputs stay and nothing
    // has changed.
    return !alive_;
  }
  const ModemInputs now{.Cts = (bits & modem::Cts) != 0,
                        .Dsr = (bits & modem::Dsr) != 0,
                        .Ri = (bits & modem::Ri) != 0,
                        .Dcd = (bits & modem::Dcd) != 0};
  const bool changed = !(now == inputs_);
  inputs_ = now;
  return changed;
}

bool SerialDeviceLine::ServiceData() {
  const host::StreamEvent read = stream_.Fill(*io_);
  // Checked before the flush, because Vanish has closed the device by then.
  if (IsVanished(read)) {
    Vanish();
    return true;
  }
  const host::StreamEvent written = stream_.Flush(*io_);
  if (IsVanished(written)) {
    Vanish();
    return true;
  }
  return read.Moved || written.Moved;
}

bool SerialDeviceLine::Pump() {
  if (shut_ || Standby()) return false;
  if (!alive_) return reopenPace_.Due() && TryReopen();
  bool changed = false;
  if (dataPace_.Due()) changed |= ServiceData();
  // ServiceData may just have lost the device, hence the second look at alive_.
  if (alive_ && modemPace_.Due()) changed |= PollModemLines();
  return changed;
}

bool SerialDeviceLine::Receive(RxByte& out) {
  out.Errors = 0;
  return stream_.TakeByte(out.Value);
}

bool SerialDeviceLine::Transmit(uint8_t byte) {
  if (!alive_) return true;  // a dead line: the bits go nowhere
  return stream_.PutByte(byte);
}

void SerialDeviceLine::SetModemOutputs(bool dtr, bool rts) {
  if (dtr == dtr_ && rts == rts_) return;
  // Just the lines that differ are written: going from both up to DTR alone gives lower 0x004 and
  // raise 0.
  const int raise = (dtr && !dtr_ ? modem::Dtr : 0) | (rts && !rts_ ? modem::Rts : 0);
  const int lower = (!dtr && dtr_ ? modem::Dtr : 0) | (!rts && rts_ ? modem::Rts : 0);
  dtr_ = dtr;
  rts_ = rts;
  // The new state is stored by now, so PushModemOutputs can write it when the device opens.
  if (!alive_) return;
  if (lower) {
    // Bytes sent before the lines drop belong before the drop.
    Flush();
    io_->LowerModemBits(lower);
  }
  if (raise) io_->RaiseModemBits(raise);
}

uint32_t SerialDeviceLine::HeldBackMs() const {
  constexpr uint32_t BitsPerChar = 10;  // start, eight data, stop
  const uint32_t speed = ModeNow().Speed;
  if (speed == 0) return AdapterLatencyMs;
  // Time for a packet to fill, rounded up and then capped at AdapterLatencyMs. A packet of 100
  // characters at 9600 would take (1000000 + 9599) / 9600 = 105 ms. Speed 0 is handled above, as
  // it would divide by zero.
  const uint32_t packetMs = (AdapterPacketChars * BitsPerChar * 1000 + speed - 1) / speed;
  return packetMs < AdapterLatencyMs ? packetMs : AdapterLatencyMs;
}

int SerialDeviceLine::ApplyLineSettings(const LineSettings& settings) {
  if (haveSettings_ && settings == settings_ && settingsTaken_) return 0;
  settings_ = settings;
  haveSettings_ = true;
  settingsTaken_ = false;
  // Here 0 means remembered, not accepted: settingsTaken_ stays false until a device takes the
  // mode.
  if (!alive_) return 0;  // applied when the device is back
  const int err = io_->SetMode(ModeNow());
  settingsTaken_ = err == 0;
  return err;
}

void SerialDeviceLine::FixMode(const host::LineOverride& fixed) {
  fixed_ = fixed;
  // Before the driver has programmed anything, ModeNow would mix the fixed parts with default
  // settings, so nothing is sent yet.
  if (alive_ && haveSettings_) settingsTaken_ = io_->SetMode(ModeNow()) == 0;
}

void SerialDeviceLine::SetBreak(bool on) {
  if (!alive_) return;
  if (on) Flush();  // what was sent before the break goes first
  io_->SetBreak(on);
}

void SerialDeviceLine::AddWaits(std::vector<pollfd>& set) const {
  if (!alive_) return;
  // POLLOUT is asked for only with output waiting; a tty that can take bytes would otherwise end
  // each poll at once.
  const short events = static_cast<short>(POLLIN | (stream_.OutputPending() ? POLLOUT : 0));
  set.push_back({io_->Descriptor(), events, 0});
}

void SerialDeviceLine::Flush() {
  if (alive_ && IsVanished(stream_.Flush(*io_))) Vanish();
}

void SerialDeviceLine::WakeUp() {
  dataPace_.Force();
  // The modem lines only if they are due: a line whose data wakes the
  // machine every few milliseconds would otherwise cost a TIOCMGET at each.
  modemPace_.ForceIfElapsed();
}

void SerialDeviceLine::Drain() {
  constexpr int StepMs = 2;
  // Flush may lose the device, which ends the loop. The limit counts sleeps and not measured time:
  // 1000 / 2 makes 500 rounds at most.
  for (int waited = 0; waited < DrainMs && alive_; waited += StepMs) {
    Flush();
    int queued = 0;
    // Both stages must be empty, our buffer and then the tty's own queue. A queue that cannot be
    // read ends the wait too.
    if (!stream_.OutputPending() && (io_->QueuedOutput(queued) != 0 || queued <= 0)) return;
    usleep(StepMs * 1000);
  }
}

void SerialDeviceLine::Shutdown() {
  // The destructor calls this again after an explicit Shutdown, and the second call must do
  // nothing.
  if (shut_) return;
  shut_ = true;
  DrainAndClose();
}

}  // namespace pc
