// TCP lines on loopback, both ways round: zuvuve connecting to a listener,
// and zuvuve listening for a client. Connected means DCD, DSR and CTS on; a
// close drops them and the line goes on.
#include "platform/backends/TcpLine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/backends/LineSpec.h"
#include "tests/platform/backends/LineTestSupport.h"
#include "tests/support/MachineFixture.h"

namespace {

using linetest::Com1;
constexpr uint8_t Connected = pc::msr::Dcd | pc::msr::Dsr | pc::msr::Cts;

int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A listening socket on an ephemeral loopback port.
int ListenLoopback(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 4);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A non-blocking listener on a loopback port (0: any; then port tells which)
// that may be bound again while its old connections linger, as a server
// that restarts binds it.
int ListenLoopbackOn(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A client waiting at a non-blocking listener, or -1.
int AcceptNow(int server) { return accept4(server, nullptr, nullptr, SOCK_CLOEXEC); }

// The client of a listener, within a generous bound, or -1.
int AcceptWithin(int server, int limitMs) {
  pollfd p{server, POLLIN, 0};
  if (poll(&p, 1, limitMs) <= 0) return -1;
  return AcceptNow(server);
}

bool WaitForMsr(uint8_t levels) {
  return linetest::RunUntil([&] { return (linetest::ReadMsr(Com1) & 0xF0) == levels; });
}

void Echo(int peer) {
  ASSERT_TRUE(linetest::SendThroughUart(Com1, "ping\r"));
  EXPECT_EQ(linetest::ReadFd(peer, 5), "ping\r");
  ASSERT_EQ(write(peer, "pong\n", 5), 5);
  EXPECT_EQ(linetest::ReceiveThroughUart(Com1, 5), "pong\n");
}

class TcpLineTest : public testsupport::MachineTest {
 protected:
  void TearDown() override {
    M().AttachLine(1, nullptr);
    line_.reset();
  }
  void Attach(std::unique_ptr<pc::TcpLine> line) {
    line_ = std::move(line);
    M().AttachLine(1, line_.get());
  }
  std::unique_ptr<pc::TcpLine> line_;
};

TEST_F(TcpLineTest, ListeningLineTakesOneClientAtATime) {
  std::string error;
  auto line = pc::TcpLine::Listen("", "0", error);
  ASSERT_TRUE(line) << error;
  const uint16_t port = line->LocalPort();
  EXPECT_EQ(line->Describe(), "listen 127.0.0.1:" + std::to_string(port));
  Attach(std::move(line));
  EXPECT_EQ(linetest::ReadMsr(Com1) & 0xF0, 0);

  const int client = ConnectLoopback(port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(WaitForMsr(Connected));
  Echo(client);

  // A second client while the first is on: let in and sent away at once.
  const int intruder = ConnectLoopback(port);
  ASSERT_GE(intruder, 0);
  EXPECT_EQ(linetest::ReadFd(intruder, 1), "");
  close(intruder);
  Echo(client);

  close(client);
  ASSERT_TRUE(WaitForMsr(0));
  // Dropped: the deltas were reported and the next client is served.
  const int next = ConnectLoopback(port);
  ASSERT_GE(next, 0);
  ASSERT_TRUE(WaitForMsr(Connected));
  Echo(next);
  close(next);
}

TEST_F(TcpLineTest, ConnectingLineTalksAndNoticesTheClose) {
  uint16_t port = 0;
  const int server = ListenLoopback(port);
  std::string error;
  auto line = pc::TcpLine::Connect("127.0.0.1", std::to_string(port), error);
  ASSERT_TRUE(line) << error;
  Attach(std::move(line));
  const int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(linetest::ReadMsr(Com1) & 0xF0, Connected);
  Echo(peer);

  close(peer);
  ASSERT_TRUE(linetest::RunUntil([&] { return !line_->Connected(); }));
  EXPECT_EQ(linetest::ReadMsr(Com1),
            pc::msr::DeltaDcd | pc::msr::DeltaDsr | pc::msr::DeltaCts);
  // Bytes into the closed line are dropped; the transmitter does not stall.
  EXPECT_TRUE(linetest::SendThroughUart(Com1, "into the void"));

  // Raising DTR again dials again.
  linetest::WriteMcr(Com1, 0);
  linetest::WriteMcr(Com1, pc::mcr::Dtr | pc::mcr::Rts | pc::mcr::Out2);
  const int again = accept(server, nullptr, nullptr);
  ASSERT_GE(again, 0);
  ASSERT_TRUE(WaitForMsr(Connected));
  Echo(again);
  close(again);
  close(server);
}

// Host time that creeps forward as it is read, and jumps when a test says,
// so the redial pace is checked to the millisecond.
uint64_t fakeNow = 0;
uint64_t FakeMicros() { return fakeNow += 1; }

class TcpRedialTest : public TcpLineTest {
 protected:
  void SetUp() override {
    TcpLineTest::SetUp();
    pc::host::SetMicrosSource(FakeMicros);
  }
  void TearDown() override {
    TcpLineTest::TearDown();
    pc::host::SetMicrosSource(nullptr);
    if (server_ >= 0) close(server_);
  }
  // Lets host time pass, with the machine running through it.
  void Elapse(uint64_t ms) {
    for (uint64_t i = 0; i < ms; ++i) {
      fakeNow += 1000;
      for (int k = 0; k < 32; ++k) M().Boundary();
    }
  }
  // A connected line whose server then goes away: the lines have dropped.
  void ConnectThenLoseTheServer(uint16_t& port) {
    port = 0;
    server_ = ListenLoopbackOn(port);
    ASSERT_GE(server_, 0);
    std::string error;
    auto line = pc::TcpLine::Connect("127.0.0.1", std::to_string(port), error);
    ASSERT_TRUE(line) << error;
    Attach(std::move(line));
    linetest::WriteMcr(Com1, pc::mcr::Out2 | pc::mcr::Dtr | pc::mcr::Rts);
    const int peer = AcceptWithin(server_, 5000);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(linetest::ReadMsr(Com1) & 0xF0, Connected);
    EXPECT_EQ(line_->MaxSleepMs(), -1) << "a connected line needs no timed wake";
    close(peer);
    close(server_);
    server_ = -1;
    ASSERT_TRUE(linetest::RunUntil([&] {
      Elapse(1);
      return !line_->Connected();
    }));
    using namespace pc::msr;
    ASSERT_EQ(linetest::ReadMsr(Com1), DeltaDcd | DeltaDsr | DeltaCts);
  }
  int server_ = -1;
};

TEST_F(TcpRedialTest, AConnectingLineDialsAgainAtItsPaceUntilTheServerIsBack) {
  uint16_t port = 0;
  ConnectThenLoseTheServer(port);
  constexpr int Pace = pc::TcpLine::RedialMs;
  EXPECT_GT(line_->MaxSleepMs(), Pace - 10);
  EXPECT_LE(line_->MaxSleepMs(), Pace) << "the sleep ends when the next dial is due";
  // Refused dials while nobody listens: the lines stay down.
  Elapse(3 * Pace);
  EXPECT_EQ(linetest::ReadMsr(Com1), 0);
  EXPECT_TRUE(linetest::SendThroughUart(Com1, "lost")) << "the transmitter does not stall";

  server_ = ListenLoopbackOn(port);
  ASSERT_GE(server_, 0);
  Elapse(Pace + 1);
  const int peer = AcceptWithin(server_, 5000);
  ASSERT_GE(peer, 0) << "no dial within a pace of the server's return";
  ASSERT_TRUE(WaitForMsr(Connected));
  EXPECT_EQ(line_->MaxSleepMs(), -1);
  Echo(peer);
  close(peer);
}

TEST_F(TcpRedialTest, RedialsComeNoFasterThanThePace) {
  uint16_t port = 0;
  ConnectThenLoseTheServer(port);
  constexpr int Pace = pc::TcpLine::RedialMs;
  // The server returns at once: the next dial comes a whole pace after the
  // loss, not before.
  server_ = ListenLoopbackOn(port);
  ASSERT_GE(server_, 0);
  Elapse(Pace - 10);
  EXPECT_LT(AcceptNow(server_), 0) << "a dial before the pace";
  EXPECT_EQ(linetest::ReadMsr(Com1), 0);
  Elapse(20);
  const int peer = AcceptWithin(server_, 5000);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WaitForMsr(Connected));
  close(peer);
}

TEST_F(TcpRedialTest, NoDialWhileDtrIsDownAndADialAtOnceWhenItRises) {
  uint16_t port = 0;
  ConnectThenLoseTheServer(port);
  linetest::WriteMcr(Com1, 0);  // the port closed
  EXPECT_EQ(line_->MaxSleepMs(), -1) << "nothing to wake for";
  server_ = ListenLoopbackOn(port);
  ASSERT_GE(server_, 0);
  Elapse(3 * pc::TcpLine::RedialMs);
  EXPECT_LT(AcceptNow(server_), 0) << "dialled with DTR down";
  linetest::WriteMcr(Com1, pc::mcr::Out2 | pc::mcr::Dtr | pc::mcr::Rts);
  const int peer = AcceptWithin(server_, 5000);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(WaitForMsr(Connected));
  close(peer);
}

// At the end, bytes the kernel could not take yet (the peer is slow to read)
// are handed over before the close, so the peer reads them all later.
TEST_F(TcpLineTest, TheEndHandsTheLastBytesToTheKernel) {
  uint16_t port = 0;
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 2048;
  setsockopt(server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // the client inherits it
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t len = sizeof a;
  getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  std::string error;
  auto line = pc::TcpLine::Connect("127.0.0.1", std::to_string(port), error);
  ASSERT_TRUE(line) << error;
  std::vector<pollfd> waits;  // a connected line waits on its connection alone
  line->AddWaits(waits);
  ASSERT_EQ(waits.size(), 1u);
  setsockopt(waits[0].fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  Attach(std::move(line));
  const int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  // Send until the kernel's buffers and the line's own are full and the
  // transmitter stalls.
  size_t sent = 0;
  while (linetest::RunUntil([] { return (linetest::ReadLsr(Com1) & pc::lsr::ThrEmpty) != 0; }, 500)) {
    PortOut(Com1, static_cast<uint8_t>(sent++));
  }
  const size_t taken = sent - 1;  // the last byte waits in the THR
  ASSERT_GT(taken, pc::host::FdStream::Capacity) << "the line's buffer never filled";

  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buf[4096];
    ssize_t r;
    while ((r = read(peer, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(r));
  });
  M().AttachLine(1, nullptr);
  line_->Shutdown();
  reader.join();
  ASSERT_EQ(got.size(), taken);
  for (size_t i = 0; i < taken; ++i) ASSERT_EQ(static_cast<uint8_t>(got[i]), static_cast<uint8_t>(i)) << i;
  close(peer);
  close(server);
}

struct ReachCase {
  const char* Address;
  bool Reachable;
};

// Only a listener that other hosts can reach is worth a word at start.
TEST(TcpLineOpen, ListenersBeyondLoopbackAreNamedAtStart) {
  const ReachCase cases[] = {{"", false},        {"127.0.0.1", false}, {"127.0.0.2", false},
                             {"::1", false},     {"0.0.0.0", true},    {"::", true},
                             {"::ffff:127.0.0.1", false}};
  for (const ReachCase& c : cases) {
    std::string error;
    auto line = pc::TcpLine::Listen(c.Address, "0", error);
    if (!line && std::string(c.Address).find(':') != std::string::npos) continue;  // no IPv6 here
    ASSERT_TRUE(line) << c.Address << ": " << error;
    EXPECT_EQ(line->ReachableFromOtherHosts(), c.Reachable) << c.Address;
    const std::string notice = pc::StartNotice(pc::LineKind::Listen, *line);
    if (c.Reachable) {
      EXPECT_EQ(notice, "listens on " + std::string(c.Address) + ":" +
                            std::to_string(line->LocalPort()) +
                            ", which other hosts can reach: anyone who connects there types "
                            "into the port");
    } else {
      EXPECT_EQ(notice, "") << c.Address;
    }
  }
  uint16_t port = 0;
  const int server = ListenLoopback(port);
  std::string error;
  auto dialing = pc::TcpLine::Connect("127.0.0.1", std::to_string(port), error);
  ASSERT_TRUE(dialing) << error;
  EXPECT_EQ(pc::StartNotice(pc::LineKind::Tcp, *dialing), "");
  close(server);
}

TEST(TcpLineOpen, RefusalsSayWhy) {
  uint16_t port = 0;
  const int taken = ListenLoopback(port);
  std::string error;
  EXPECT_FALSE(pc::TcpLine::Listen("127.0.0.1", std::to_string(port), error));
  EXPECT_EQ(error, "port " + std::to_string(port) + " on 127.0.0.1 is in use");
  close(taken);  // nobody listens there now

  EXPECT_FALSE(pc::TcpLine::Connect("127.0.0.1", std::to_string(port), error));
  EXPECT_EQ(error, "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");

  EXPECT_FALSE(pc::TcpLine::Listen("not-an-address.invalid", "0", error));
  EXPECT_EQ(error.rfind("cannot use address not-an-address.invalid:0: ", 0), 0u) << error;
}

}  // namespace
