#pragma once
// `tcp:HOST:PORT` and `listen:[ADDR:]PORT`: a raw byte stream as the line.
//
// Connected means DCD, DSR and CTS on. When the far end closes, they drop and
// what was buffered is discarded. A connecting line then dials the address it
// first reached again (without blocking, and without a new name lookup),
// every RedialMs while DTR is up, the way a modem redials, until the server
// answers and the lines rise again; a dial that hangs gets DialTimeoutMs.
// While DTR is down it does not dial; DTR rising dials at once. The idle
// logic sleeps no longer than until the next dial is due, so a line whose
// server is gone wakes the machine once per RedialMs and no more.
//
// At the end, what the line still holds goes to the kernel (while the peer
// takes it, and DrainMs at most after it stops taking), which sends it on
// after the close; input nobody will read is
// taken first, since a close over unread input resets the connection and can
// cost the peer what it has not read yet.
//
// A listening line takes the next client, one at a time: while one is
// connected, further clients are accepted and closed at once.
#include <sys/socket.h>

#include <memory>
#include <string>

#include "platform/LineBackend.h"
#include "platform/backends/FdStream.h"
#include "platform/backends/HostClock.h"

namespace pc {

class TcpLine final : public LineBackend {
 public:
  static constexpr int RedialMs = 1000;
  static constexpr int DialTimeoutMs = 10000;
  static constexpr int DrainMs = 1000;

  // Connects now (a refusal or an unknown host is an error), or nullptr
  // with the reason.
  static std::unique_ptr<TcpLine> Connect(const std::string& host, const std::string& port,
                                          std::string& error);
  // Binds and listens now (address in use is an error); address "" means
  // 127.0.0.1.
  static std::unique_ptr<TcpLine> Listen(const std::string& address, const std::string& port,
                                         std::string& error);
  ~TcpLine() override;

  bool Connected() const { return conn_ >= 0 && !connecting_; }
  // The port actually bound (useful with port 0).
  uint16_t LocalPort() const { return localPort_; }
  // A listening line bound to an address beyond loopback (0.0.0.0, ::, a
  // host's own address): clients may come from other hosts.
  bool ReachableFromOtherHosts() const { return listening_ && !loopbackOnly_; }
  // ADDR:PORT as bound, for a listening line.
  std::string ListenAddress() const;

  bool Pump() override;
  bool Receive(RxByte& out) override;
  // Received bytes come only out of the buffer that Pump fills.
  bool ReceivesOnlyAfterPump() const override { return true; }
  uint32_t PumpPeriod() const override { return host::HostLinePumpPeriod; }
  bool Transmit(uint8_t byte) override;
  ModemInputs ReadModemInputs() override;
  void SetModemOutputs(bool dtr, bool rts) override;
  int ApplyLineSettings(const LineSettings&) override { return 0; }
  std::string Describe() const override;

  void AddWaits(std::vector<pollfd>& set) const override;
  int MaxSleepMs() const override;
  void Flush() override;
  void WakeUp() override { pace_.Force(); }
  void Shutdown() override;

 private:
  TcpLine() = default;
  bool AcceptClient();
  void Drop();
  bool Redials() const { return !listening_ && addrLen_ > 0; }
  void Dial();
  void Drain();

  std::string host_, port_;
  bool listening_ = false;
  int listen_ = -1;
  int conn_ = -1;
  bool connecting_ = false;  // a connect under way on conn_
  uint64_t dialStartUs_ = 0;  // when the connect under way began
  uint64_t redialAtUs_ = 0;   // when the next dial is due, while gone with DTR up
  sockaddr_storage addr_{};  // where the first connect went
  socklen_t addrLen_ = 0;
  uint16_t localPort_ = 0;
  bool loopbackOnly_ = true;  // the listening socket is bound to a loopback address
  bool dtr_ = false;
  host::FdStream stream_;
  host::IoPace pace_{100};
};

}  // namespace pc
