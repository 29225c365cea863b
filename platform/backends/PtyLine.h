#pragma once
// `pty` and `pty:LINK`: a new pseudo-terminal whose slave side other
// programs open as if it were the far end of a serial cable.
//
// We keep a descriptor on the slave ourselves, so the master never sees a
// hangup when the other program closes it (and its termios stays put); the
// driver's line settings are applied to the slave, so `stty -F` shows the
// speed, size, parity and stop bits in force. A pty has no modem lines: the
// far end is treated as a null-modem peer that is always there (DCD, DSR
// and CTS on), and DTR/RTS go nowhere.
//
// Closing the master hangs the slave up, and whatever the other program has
// not read by then is lost to it. So at the end the line keeps the master
// open until its last bytes have left the slave's input queue, or DrainMs
// have passed (nobody may be reading).
//
// With LINK, a symlink to the slave is made at start. An existing file is
// never replaced, with one exception: the remains of an earlier run that
// was killed outright, a symlink into /dev/pts whose pty is gone, or one of
// ours that is older than the pty now under that number. At the end the
// link is removed, but only while it still points at our slave; a signal
// that ends the process before then can have RemoveLinksNow do it.
#include <memory>
#include <string>

#include "platform/LineBackend.h"
#include "platform/backends/FdStream.h"
#include "platform/backends/HostClock.h"

namespace pc {

class PtyLine final : public LineBackend {
 public:
  static constexpr int DrainMs = 1000;

  // A new pty, or nullptr with the reason in error.
  static std::unique_ptr<PtyLine> Open(const std::string& link, std::string& error);
  ~PtyLine() override;

  const std::string& SlavePath() const { return slave_; }

  // Removes the links of every line still open that point at their slaves,
  // as Shutdown would, and forgets them. Async-signal-safe: for a handler
  // of a signal that is about to end the process.
  static void RemoveLinksNow();

  bool Pump() override;
  bool Receive(RxByte& out) override;
  // Received bytes come only out of the buffer that Pump fills.
  bool ReceivesOnlyAfterPump() const override { return true; }
  uint32_t PumpPeriod() const override { return host::HostLinePumpPeriod; }
  bool Transmit(uint8_t byte) override;
  ModemInputs ReadModemInputs() override;
  void SetModemOutputs(bool dtr, bool rts) override;
  int ApplyLineSettings(const LineSettings& settings) override;
  std::string Describe() const override;

  void AddWaits(std::vector<pollfd>& set) const override;
  void Flush() override;
  void WakeUp() override { pace_.Force(); }
  void Shutdown() override;

 private:
  PtyLine() = default;
  void Drain();

  int master_ = -1;
  int slaveHold_ = -1;
  std::string slave_;
  std::string link_;
  bool linked_ = false;
  void* live_ = nullptr;  // this line's entry for RemoveLinksNow
  LineSettings settings_;
  bool haveSettings_ = false;
  host::FdStream stream_;
  host::IoPace pace_{100};
};

}  // namespace pc
