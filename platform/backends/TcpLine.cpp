/*
 * Carries a UART's bytes over one TCP connection at a time, dialled or accepted. Connect and
 * Listen set the line up or return the reason; after that Pump drives it without waiting: it
 * finishes a dial under way, starts the next one, accepts clients and moves bytes through stream_.
 * conn_ and connecting_ together hold the state: no connection, dial under way, or connected. Drop
 * leads back to no connection and sets the time of the next dial.
 */
#include "platform/backends/TcpLine.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pc {

namespace {

constexpr const char* DefaultListenAddress = "127.0.0.1";

// TCP_NODELAY keeps small writes from being held back to gather more, which matters for bytes that
// trickle in at serial speed. O_NONBLOCK is needed for accepted sockets, since accept4 is called
// without SOCK_NONBLOCK.
void Tune(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

constexpr int StartConnectTimeoutMs = 10000;

// Starts a non-blocking connect: 0 when it connected or is under way (fd set,
// inProgress told), else the errno value.
int StartConnect(const sockaddr* addr, socklen_t len, int& fd, bool& inProgress) {
  fd = socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  inProgress = false;
  if (connect(fd, addr, len) == 0) return 0;
  if (errno == EINPROGRESS) {
    inProgress = true;
    return 0;
  }
  const int err = errno;
  close(fd);
  fd = -1;
  return err;
}

// The outcome of a connect under way: 0 connected, EINPROGRESS still going,
// else the errno value it failed with.
int ConnectOutcome(int fd, int waitMs) {
  pollfd p{fd, POLLOUT, 0};
  const int ready = poll(&p, 1, waitMs);
  // With waitMs 0 an empty poll means the connect is still going; with a real wait it means the
  // time ran out.
  if (ready == 0) return waitMs > 0 ? ETIMEDOUT : EINPROGRESS;
  if (ready < 0) return errno;
  // A socket turns writable on failure as well as on success, so SO_ERROR has to tell which it
  // was.
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

uint16_t BoundPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

// 127.0.0.0/8, ::1, or 127.x as an IPv4-mapped IPv6 address.
bool BoundToLoopback(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // A failed query counts as not loopback, so that ReachableFromOtherHosts then errs towards true.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  constexpr uint32_t LoopbackNet = 127;
  if (addr.ss_family == AF_INET) {
    return ntohl(reinterpret_cast<sockaddr_in*>(&addr)->sin_addr.s_addr) >> 24 == LoopbackNet;
  }
  if (addr.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == LoopbackNet);
  }
  return false;
}

}  // namespace

std::unique_ptr<TcpLine> TcpLine::Connect(const std::string& host, const std::string& port,
                                          std::string& error) {
  std::unique_ptr<TcpLine> line(new TcpLine);
  line->host_ = host;
  line->port_ = port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
    error = "cannot find " + host + ":" + port + ": " + gai_strerror(rc);
    return nullptr;
  }
  int lastError = 0;
  // The addresses are tried in the resolver's order until one connects, and each may block for
  // StartConnectTimeoutMs: a name with two silent addresses takes 20 seconds to fail. The error
  // reported is that of the last address tried.
  for (addrinfo* a = found; a && line->conn_ < 0; a = a->ai_next) {
    int fd = -1;
    bool inProgress = false;
    lastError = StartConnect(a->ai_addr, a->ai_addrlen, fd, inProgress);
    if (lastError == 0 && inProgress) lastError = ConnectOutcome(fd, StartConnectTimeoutMs);
    if (lastError != 0) {
      // StartConnect closes its own socket when it fails, so what is closed here is a connect that
      // failed while under way.
      if (fd >= 0) close(fd);
      continue;
    }
    // Kept for dialling again later without a name lookup.
    std::memcpy(&line->addr_, a->ai_addr, a->ai_addrlen);
    line->addrLen_ = a->ai_addrlen;
    line->conn_ = fd;
  }
  freeaddrinfo(found);
  if (line->conn_ < 0) {
    error = "cannot connect to " + host + ":" + port + ": " + std::strerror(lastError);
    return nullptr;
  }
  Tune(line->conn_);
  // DTR counts as up from the start, so a connection lost before the driver first writes its modem
  // outputs is still redialled.
  line->dtr_ = true;
  return line;
}

std::unique_ptr<TcpLine> TcpLine::Listen(const std::string& address, const std::string& port,
                                         std::string& error) {
  std::unique_ptr<TcpLine> line(new TcpLine);
  line->listening_ = true;
  line->host_ = address.empty() ? DefaultListenAddress : address;
  line->port_ = port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(line->host_.c_str(), port.c_str(), &hints, &found)) {
    error = "cannot use address " + line->host_ + ":" + port + ": " + gai_strerror(rc);
    return nullptr;
  }
  int lastError = 0;
  for (addrinfo* a = found; a && line->listen_ < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    const int one = 1;
    // Lets a restarted program bind the port while connections of its earlier run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      lastError = errno;
      close(fd);
      continue;
    }
    line->listen_ = fd;
  }
  freeaddrinfo(found);
  if (line->listen_ < 0) {
    error = lastError == EADDRINUSE
                ? "port " + port + " on " + line->host_ + " is in use"
                : "cannot listen on " + line->host_ + ":" + port + ": " + std::strerror(lastError);
    return nullptr;
  }
  // Asked of the socket, since with port 0 the kernel picks the number.
  line->localPort_ = BoundPort(line->listen_);
  line->loopbackOnly_ = BoundToLoopback(line->listen_);
  return line;
}

TcpLine::~TcpLine() { Shutdown(); }

// Returns true only for a client that is kept. The listening socket is non-blocking, so accept4
// fails when nobody waits and Pump's loop ends; a client turned away ends it too, and the next one
// waits for a later Pump.
bool TcpLine::AcceptClient() {
  const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  if (conn_ >= 0) {  // one client at a time
    close(fd);
    return false;
  }
  Tune(fd);
  conn_ = fd;
  stream_.Clear();
  return true;
}

void TcpLine::Drop() {
  if (conn_ >= 0) close(conn_);
  conn_ = -1;
  connecting_ = false;
  stream_.Clear();
  // Counted from the loss, so Pump does not dial a server that accepts and closes at once in a
  // tight loop.
  redialAtUs_ = host::NowMicros() + RedialMs * uint64_t{1000};
}

void TcpLine::Dial() {
  stream_.Clear();
  int fd = -1;
  bool inProgress = false;
  // A dial that fails at once leaves conn_ at -1 and does not pass through Drop, so the next due
  // time is set here.
  if (StartConnect(reinterpret_cast<const sockaddr*>(&addr_), addrLen_, fd, inProgress) != 0) {
    redialAtUs_ = host::NowMicros() + RedialMs * uint64_t{1000};
    return;
  }
  conn_ = fd;
  connecting_ = inProgress;
  dialStartUs_ = host::NowMicros();
  if (!inProgress) Tune(conn_);
  pace_.Force();
}

bool TcpLine::Pump() {
  if (!pace_.Due()) return false;
  bool changed = false;
  if (connecting_) {
    const int outcome = ConnectOutcome(conn_, 0);
    if (outcome == EINPROGRESS) {
      if (host::NowMicros() - dialStartUs_ >= DialTimeoutMs * uint64_t{1000}) Drop();
      return false;
    }
    connecting_ = false;
    // The modem inputs were already down during the dial, so a failed one is no change to report,
    // while a finished one raises them and returns true.
    if (outcome != 0) {
      Drop();
      return false;
    }
    Tune(conn_);
    return true;
  }
  if (conn_ < 0 && Redials()) {
    if (!dtr_ || host::NowMicros() < redialAtUs_) return false;
    Dial();
    return Connected();
  }
  if (listen_ >= 0) {
    while (AcceptClient()) changed = true;
  }
  if (conn_ < 0) return changed;
  const host::StreamEvent ev = stream_.Service(conn_, conn_, true);
  if (ev.Ended) {
    Drop();
    return true;
  }
  return changed || ev.Moved;
}

bool TcpLine::Receive(RxByte& out) {
  out.Errors = 0;
  return stream_.TakeByte(out.Value);
}

bool TcpLine::Transmit(uint8_t byte) {
  if (!Connected()) return true;  // nobody there: the bits fall off the line
  return stream_.PutByte(byte);
}

ModemInputs TcpLine::ReadModemInputs() {
  const bool up = Connected();
  return ModemInputs{.Cts = up, .Dsr = up, .Ri = false, .Dcd = up};
}

void TcpLine::SetModemOutputs(bool dtr, bool) {
  const bool rising = dtr && !dtr_;
  dtr_ = dtr;
  // Only the rising edge dials, without waiting for redialAtUs_. With conn_ already set, by a
  // connection or a dial under way, nothing is started, and a falling DTR closes nothing.
  if (rising && conn_ < 0 && Redials()) Dial();
}

std::string TcpLine::Describe() const {
  return listening_ ? "listen " + ListenAddress() : "tcp " + host_ + ":" + port_;
}

std::string TcpLine::ListenAddress() const { return host_ + ":" + std::to_string(localPort_); }

void TcpLine::AddWaits(std::vector<pollfd>& set) const {
  if (listen_ >= 0) set.push_back({listen_, POLLIN, 0});
  if (conn_ >= 0) {
    // The end of a connect shows as writable, so POLLOUT is asked for then even with nothing to
    // send.
    const bool out = connecting_ || stream_.OutputPending();
    set.push_back({conn_, static_cast<short>(POLLIN | (out ? POLLOUT : 0)), 0});
  }
}

int TcpLine::MaxSleepMs() const {
  uint64_t dueUs = 0;
  if (connecting_) {
    dueUs = dialStartUs_ + DialTimeoutMs * uint64_t{1000};
  } else if (conn_ < 0 && Redials() && dtr_) {
    dueUs = redialAtUs_;
  } else {
    return -1;
  }
  const uint64_t now = host::NowMicros();
  // Rounded up to whole milliseconds, so that the sleep does not end just short of the due time
  // and repeat with 0: 1 us left gives 1 ms, 1001 us gives 2 ms.
  return dueUs <= now ? 0 : static_cast<int>((dueUs - now + 999) / 1000);
}

void TcpLine::Flush() {
  if (!Connected()) return;
  if (stream_.Flush(conn_, true).Ended) Drop();
}

void TcpLine::Drain() {
  // Timed on the host clock, not by counting rounds: a peer reading in small
  // pieces wakes the POLLOUT wait early, round after round. The bound runs
  // from the last progress, so a slow reader still gets everything while a
  // peer that stops reading costs DrainMs at most.
  constexpr int StepMs = 5;
  const uint64_t boundUs = DrainMs * uint64_t{1000};
  uint64_t lastProgressUs = host::NowMicros();
  while (stream_.OutputPending() && host::NowMicros() - lastProgressUs < boundUs) {
    const size_t before = stream_.OutputCount();
    if (stream_.Flush(conn_, true).Ended) return;
    if (stream_.OutputCount() < before) lastProgressUs = host::NowMicros();
    pollfd p{conn_, POLLOUT, 0};
    if (stream_.OutputPending()) poll(&p, 1, StepMs);
  }
  // What has come and will not be read (bounded: a peer may keep sending).
  char unread[4096];
  // MSG_DONTWAIT ends the loop once nothing is left to read; 64 reads of 4096 bytes take 256 KiB
  // at most.
  for (int i = 0; i < 64 && recv(conn_, unread, sizeof unread, MSG_DONTWAIT) > 0; ++i) {
  }
}

// May run again from the destructor: by then both descriptors are -1, so nothing is drained or
// closed twice.
void TcpLine::Shutdown() {
  if (Connected()) Drain();
  addrLen_ = 0;  // no more dialling
  Drop();
  if (listen_ >= 0) close(listen_);
  listen_ = -1;
}

}  // namespace pc
