#pragma once
// What stands on the line side of an emulated UART: a host serial device, a
// pseudo-terminal, a TCP stream, nothing, or the in-process test wire. The
// UART model knows only this interface; termios, sockets and descriptors stay
// inside the backends.
//
// The interface has two sides. The UART calls Pump, Receive, Transmit and
// the modem and settings calls. The host side (AddWaits, MaxSleepMs, Flush,
// WakeUp, Shutdown) is for the idle logic and the program's end; a line
// without host descriptors (none, the test wire) keeps its defaults, which
// do nothing.
//
// All calls come from the single emulation thread, at platform boundaries.
#include <cstdint>
#include <string>
#include <vector>

struct pollfd;  // <poll.h>: filled by the host backends, read by the idle logic

namespace pc {

// Error bits that may come with a received byte, in LSR layout.
enum class RxError : uint8_t {
  None = 0x00,
  Parity = 0x04,
  Framing = 0x08,
  Break = 0x10,
};

struct RxByte {
  uint8_t Value = 0;
  uint8_t Errors = 0;  // RxError bits
};

// The modem status inputs as the line drives them.
struct ModemInputs {
  bool Cts = false;
  bool Dsr = false;
  bool Ri = false;
  bool Dcd = false;
  friend bool operator==(const ModemInputs&, const ModemInputs&) = default;
};

// Line settings exactly as the driver programmed them into the UART.
struct LineSettings {
  uint16_t Divisor = 0;     // the divisor latch; speed is 115200 / Divisor
  uint8_t LineControl = 0;  // LCR with DLAB clear: word length, stop bits, parity
  friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

class LineBackend {
 public:
  virtual ~LineBackend() = default;

  // Moves host bytes and line states in and out; called at the foreground's
  // boundaries (see PumpPeriod).
  // Returns true when something changed (a byte came, a line moved), which
  // tells the idle logic that the machine is not quiet.
  virtual bool Pump() { return false; }
  // How often the line wants Pump: at every PumpPeriod-th foreground boundary
  // that advances its UART, and at the next one after the machine's
  // PumpSoon. 1, the default: at each. 0: never, for a line whose Pump has
  // nothing to do. Read when the line is attached.
  virtual uint32_t PumpPeriod() const { return 1; }

  // The next received byte, if one is waiting. Taken only when the UART's
  // receiver buffer is free, so nothing is ever lost in the emulation.
  virtual bool Receive(RxByte& out) = 0;
  // True for a line whose bytes arrive only through Pump (it reads them into
  // its buffer there, and says moved): once Receive has found nothing, it
  // finds nothing until a Pump returns true, and asking it changes nothing.
  // The UART then asks again only after such a Pump. False, the default: it
  // is asked at every boundary at which RBR is free and the pacing allows.
  // Read when the line is attached.
  virtual bool ReceivesOnlyAfterPump() const { return false; }

  // Offers one byte for the line. False: not taken now (the UART keeps it in
  // its holding register, with THRE clear, and offers it again later).
  virtual bool Transmit(uint8_t byte) = 0;

  virtual ModemInputs ReadModemInputs() = 0;
  virtual void SetModemOutputs(bool dtr, bool rts) = 0;
  // The host side takes the settings: 0, or the errno value with which the
  // host refused them (the line then keeps what it had).
  virtual int ApplyLineSettings(const LineSettings& settings) = 0;
  virtual void SetBreak(bool /*on*/) {}
  // The line can carry a break (SetBreak holds it in the break state).
  virtual bool CarriesBreak() const { return false; }
  // The program opened the port (the driver raised OUT2, which wires the
  // UART's interrupt) or closed it (OUT2 low). Called when the MCR is
  // written: before the new DTR/RTS when opening, after them when closing.
  virtual void SetPortOpen(bool /*open*/) {}

  virtual std::string Describe() const = 0;

  // The host side.
  // Adds the descriptors that can bring news while the machine sleeps.
  virtual void AddWaits(std::vector<pollfd>& /*set*/) const {}
  // Longest sleep this line allows, in ms, or -1 when every change it can
  // see arrives on a descriptor.
  virtual int MaxSleepMs() const { return -1; }
  // Before a sleep: hand pending output to the host now.
  virtual void Flush() {}
  // After a sleep: the next Pump touches the descriptors at once.
  virtual void WakeUp() {}
  // Program end: pending output goes out (briefly), the host device gets its
  // earlier settings back, links are removed, descriptors closed. The line
  // behaves as `none` afterwards. Harmless when called again.
  virtual void Shutdown() {}
};

// A UART with nothing attached: never receives, swallows what it sends.
class NullLine final : public LineBackend {
 public:
  bool Receive(RxByte&) override { return false; }
  bool Transmit(uint8_t) override { return true; }
  ModemInputs ReadModemInputs() override { return {}; }
  void SetModemOutputs(bool, bool) override {}
  int ApplyLineSettings(const LineSettings&) override { return 0; }
  std::string Describe() const override { return "none"; }
  uint32_t PumpPeriod() const override { return 0; }
};

}  // namespace pc
