#pragma once
// A host serial device (/dev/ttyUSB0, /dev/ttyACM0, /dev/ttyS0, ...) behind
// an emulated UART.
//
// Principles of operation
// - The device is opened non-blocking, locked for exclusive use (flock and
//   TIOCEXCL) and put in raw mode; its earlier termios comes back at the end.
// - The divisor and line control the driver writes become the device's
//   speed, size, parity (mark and space through CMSPAR) and stop bits; the
//   MCR's DTR and RTS are set on the device as soon as the driver writes
//   them, and so is the LCR's break bit. A device that cannot do a setting
//   says so through the read-back of its termios (ApplyModeExactly); the
//   refusal is returned, and the same settings are tried again when the
//   driver writes them again.
// - DCD, CTS, DSR and RI are read with TIOCMGET every ModemPollMs at most,
//   from Pump; the UART sees the cached value. TIOCMIWAIT would block the
//   emulation thread, so while the driver holds the port (DTR or RTS up)
//   the idle logic sleeps no longer than ModemSleepMs.
// - A device that vanishes (EIO, ENXIO, hangup: a USB adapter unplugged)
//   makes the line dead: DCD, DSR and CTS drop, sent bytes fall off the line.
//   The path is tried again every ReopenMs; when it opens, the line settings
//   and DTR/RTS in force are applied again.
// - At the end, what is buffered goes to the device and the device sends it
//   (its output queue runs empty) before its earlier termios comes back, so
//   the last bytes leave at the speed they were meant for; within DrainMs.
// - A line made OnDemand (a COM port nobody named, on the PC's own device)
//   leaves the device alone until the program opens the port (OUT2 up): only
//   then is it opened, locked and set up, with the settings and DTR/RTS the
//   driver wrote meanwhile. When the program closes the port (OUT2 down) the
//   device gets its earlier termios back and is released. A device that
//   cannot be opened then leaves the port with nothing attached until the
//   program opens it again; no retries touch it meanwhile.
//
// All device access goes through SerialDeviceIo, so that a test can stand a
// recording fake in for the ioctl layer. Bytes are buffered as on every other
// host line, by an FdStream that reads and writes through that layer.
#include <memory>
#include <string>

#include "platform/LineBackend.h"
#include "platform/backends/FdStream.h"
#include "platform/backends/HostClock.h"
#include "platform/backends/LineMode.h"

namespace pc {

// Modem line bits as TIOCMGET/TIOCMSET use them (TIOCM_*).
namespace modem {
inline constexpr int Dtr = 0x002;
inline constexpr int Rts = 0x004;
inline constexpr int Cts = 0x020;
inline constexpr int Dcd = 0x040;
inline constexpr int Ri = 0x080;
inline constexpr int Dsr = 0x100;
}  // namespace modem

// The device's system-call layer: Read and Write as for any stream, and the
// tty calls, each of which returns 0 or an errno value.
class SerialDeviceIo : public host::StreamIo {
 public:
  // Opens, locks (EBUSY / EWOULDBLOCK when another program has it), saves
  // the termios and sets raw mode. A failure leaves the device closed.
  virtual int Open(const std::string& path) = 0;
  // Restores the saved termios, unlocks and closes; harmless when closed.
  virtual void Close() = 0;
  virtual int Descriptor() const = 0;
  virtual int SetMode(const host::LineMode& mode) = 0;
  virtual int RaiseModemBits(int bits) = 0;  // TIOCMBIS
  virtual int LowerModemBits(int bits) = 0;  // TIOCMBIC
  virtual int GetModemBits(int& bits) = 0;   // TIOCMGET
  virtual int SetBreak(bool on) = 0;          // TIOCSBRK / TIOCCBRK
  virtual int QueuedOutput(int& bytes) = 0;   // TIOCOUTQ: taken, not yet sent
};

// The real thing, on a host descriptor.
std::unique_ptr<SerialDeviceIo> MakeHostSerialIo();

// A readable reason for an Open failure.
std::string DeviceOpenError(int error);

class SerialDeviceLine final : public LineBackend {
 public:
  static constexpr int ModemPollMs = 10;   // TIOCMGET while the machine runs
  static constexpr int ModemSleepMs = 20;  // longest sleep while attached
  static constexpr int ReopenMs = 500;
  static constexpr int DrainMs = 1000;

  // Opens the device now, or nullptr with the reason.
  static std::unique_ptr<SerialDeviceLine> Open(const std::string& path,
                                                std::unique_ptr<SerialDeviceIo> io,
                                                std::string& error);
  // A line for path that opens the device only while the program has the
  // port open. Never fails: nothing is touched here.
  static std::unique_ptr<SerialDeviceLine> OnDemand(const std::string& path,
                                                    std::unique_ptr<SerialDeviceIo> io);
  ~SerialDeviceLine() override;
  bool HeldOnDemand() const { return onDemand_ && alive_; }

  bool Alive() const { return alive_; }
  // From now on the device runs at these parts of the mode whatever the
  // driver programs (applied again at once when settings were programmed).
  void FixMode(const host::LineOverride& fixed);
  const host::LineOverride& Fixed() const { return fixed_; }
  // The mode the device runs at now: the driver's settings with the fixed
  // parts put in.
  host::LineMode Mode() const { return ModeNow(); }
  const std::string& Path() const { return path_; }

  bool Pump() override;
  bool Receive(RxByte& out) override;
  // Received bytes come only out of the buffer that Pump fills.
  bool ReceivesOnlyAfterPump() const override { return true; }
  bool Transmit(uint8_t byte) override;
  ModemInputs ReadModemInputs() override { return inputs_; }
  void SetModemOutputs(bool dtr, bool rts) override;
  int ApplyLineSettings(const LineSettings& settings) override;
  void SetBreak(bool on) override;
  // While the device is open (an on-demand line is open while its port is).
  bool CarriesBreak() const override { return alive_; }
  void SetPortOpen(bool open) override;
  std::string Describe() const override { return path_; }

  void AddWaits(std::vector<pollfd>& set) const override;
  // Only a port in use (DTR or RTS raised by the driver) needs its modem
  // lines watched or its vanished device looked for while the machine sleeps.
  int MaxSleepMs() const override {
    if (!(dtr_ || rts_) || Standby()) return -1;
    return alive_ ? ModemSleepMs : ReopenMs;
  }
  void Flush() override;
  void WakeUp() override;
  void Shutdown() override;

 private:
  SerialDeviceLine() = default;
  bool ServiceData();
  bool PollModemLines();
  bool TryReopen();
  void Vanish();
  void Release();
  void DrainAndClose();
  // An on-demand line that holds no device and tries none.
  bool Standby() const { return onDemand_ && !alive_ && !retry_; }
  void PushModemOutputs();
  void Drain();
  host::LineMode ModeNow() const { return host::Overridden(host::ModeFromSettings(settings_), fixed_); }

  std::string path_;
  std::unique_ptr<SerialDeviceIo> io_;
  bool alive_ = false;
  bool shut_ = false;
  bool onDemand_ = false;
  bool retry_ = true;  // a vanished device is looked for again
  bool dtr_ = false, rts_ = false;
  LineSettings settings_;     // the driver's last settings, applied again at a reopen
  bool haveSettings_ = false;
  bool settingsTaken_ = false;  // the device took settings_
  host::LineOverride fixed_;
  ModemInputs inputs_;
  host::FdStream stream_;
  host::IoPace dataPace_{100};
  host::IoPace modemPace_{ModemPollMs * 1000};
  host::IoPace reopenPace_{ReopenMs * 1000};
};

}  // namespace pc
