#pragma once
// `stdio`: the process's own standard input and output as the line, for a
// headless transfer run under another program (ssh, socat EXEC, a pipe).
// The far end counts as connected (DCD, DSR, CTS on) until standard input
// ends. A terminal on standard input is put in raw mode; descriptor flags
// and terminal settings come back at Shutdown.
#include <memory>
#include <string>

#include "platform/LineBackend.h"
#include "platform/backends/FdStream.h"
#include "platform/backends/HostClock.h"
#include "platform/backends/LineMode.h"

namespace pc {

class StdioLine final : public LineBackend {
 public:
  static std::unique_ptr<StdioLine> Open(std::string& error, int in = 0, int out = 1);
  ~StdioLine() override;

  bool Pump() override;
  bool Receive(RxByte& out) override;
  // Received bytes come only out of the buffer that Pump fills.
  bool ReceivesOnlyAfterPump() const override { return true; }
  uint32_t PumpPeriod() const override { return host::HostLinePumpPeriod; }
  bool Transmit(uint8_t byte) override;
  ModemInputs ReadModemInputs() override;
  void SetModemOutputs(bool, bool) override {}
  int ApplyLineSettings(const LineSettings&) override { return 0; }
  std::string Describe() const override { return "stdio"; }

  void AddWaits(std::vector<pollfd>& set) const override;
  void Flush() override;
  void WakeUp() override { pace_.Force(); }
  void Shutdown() override;

 private:
  StdioLine() = default;

  int in_ = -1, out_ = -1;
  int inFlags_ = -1, outFlags_ = -1;
  bool ended_ = false;
  bool open_ = false;
  host::SavedTermios savedTty_;
  host::FdStream stream_;
  host::IoPace pace_{100};
};

}  // namespace pc
