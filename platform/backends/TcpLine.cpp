#include "platform/backends/TcpLine.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pc {

namespace {

constexpr const char* DefaultListenAddress = "127.0.0.1";

void Tune(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A blocking connect to the first address that answers; -1 with the reason.
int ConnectTo(const std::string& host, const std::string& port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
    error = "cannot find " + host + ":" + port + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  int lastError = 0;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      lastError = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot connect to " + host + ":" + port + ": " + std::strerror(lastError);
    return -1;
  }
  Tune(fd);
  return fd;
}

uint16_t BoundPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

}  // namespace

std::unique_ptr<TcpLine> TcpLine::Connect(const std::string& host, const std::string& port,
                                          std::string& error) {
  std::unique_ptr<TcpLine> line(new TcpLine);
  line->host_ = host;
  line->port_ = port;
  line->conn_ = ConnectTo(host, port, error);
  if (line->conn_ < 0) return nullptr;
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
  line->localPort_ = BoundPort(line->listen_);
  return line;
}

TcpLine::~TcpLine() { Shutdown(); }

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
  stream_.Clear();
}

bool TcpLine::Pump() {
  if (!pace_.Due()) return false;
  bool changed = false;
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
  if (conn_ < 0) return true;  // nobody there: the bits fall off the line
  return stream_.PutByte(byte);
}

ModemInputs TcpLine::ReadModemInputs() {
  const bool up = conn_ >= 0;
  return ModemInputs{.Cts = up, .Dsr = up, .Ri = false, .Dcd = up};
}

void TcpLine::SetModemOutputs(bool dtr, bool) {
  const bool rising = dtr && !dtr_;
  dtr_ = dtr;
  if (rising && !listening_ && conn_ < 0) {
    std::string ignored;
    conn_ = ConnectTo(host_, port_, ignored);
    stream_.Clear();
  }
}

std::string TcpLine::Describe() const {
  return (listening_ ? "listen " : "tcp ") + host_ + ":" +
         (listening_ ? std::to_string(localPort_) : port_);
}

void TcpLine::AddWaits(std::vector<pollfd>& set) const {
  if (listen_ >= 0) set.push_back({listen_, POLLIN, 0});
  if (conn_ >= 0) {
    const short events = static_cast<short>(POLLIN | (stream_.OutputPending() ? POLLOUT : 0));
    set.push_back({conn_, events, 0});
  }
}

void TcpLine::Flush() {
  if (conn_ < 0) return;
  if (stream_.Flush(conn_, true).Ended) Drop();
}

void TcpLine::Shutdown() {
  if (conn_ >= 0) stream_.Flush(conn_, true);
  Drop();
  if (listen_ >= 0) close(listen_);
  listen_ = -1;
}

}  // namespace pc
