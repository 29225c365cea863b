#pragma once
// Helpers for the host line tests: program an emulated UART the way the
// driver does, and move time for the backends' pacing.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/IoPorts.h"
#include "platform/Machine.h"
#include "platform/Uart8250.h"
#include "platform/backends/HostClock.h"

namespace linetest {

inline constexpr uint16_t Com1 = 0x03F8;

inline void ProgramLine(uint16_t base, uint16_t divisor, uint8_t lineControl) {
  PortOut(base + static_cast<uint16_t>(pc::UartReg::LineControl), pc::lcr::Dlab);
  PortOut(base + static_cast<uint16_t>(pc::UartReg::Data), static_cast<uint8_t>(divisor & 0xFF));
  PortOut(base + static_cast<uint16_t>(pc::UartReg::InterruptEnable),
          static_cast<uint8_t>(divisor >> 8));
  PortOut(base + static_cast<uint16_t>(pc::UartReg::LineControl), lineControl);
}

inline void WriteMcr(uint16_t base, uint8_t value) {
  PortOut(base + static_cast<uint16_t>(pc::UartReg::ModemControl), value);
}

inline uint8_t ReadMsr(uint16_t base) {
  return PortIn(base + static_cast<uint16_t>(pc::UartReg::ModemStatus));
}

inline uint8_t ReadLsr(uint16_t base) {
  return PortIn(base + static_cast<uint16_t>(pc::UartReg::LineStatus));
}

// The real-time bound of the waits below: far beyond what a loaded machine
// needs, not an estimate; every wait ends as soon as its condition holds.
inline constexpr int WaitBoundMs = 60000;

// Runs boundaries until done() or the real-time limit; true when done.
inline bool RunUntil(const std::function<bool()>& done, int limitMs = WaitBoundMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < 64; ++i) pc::TheMachine().Boundary();
    if (done()) return true;
  }
  return done();
}

// Sends bytes out of the UART's THR, waiting for THRE before each.
inline bool SendThroughUart(uint16_t base, const std::string& text) {
  for (char c : text) {
    if (!RunUntil([&] { return (ReadLsr(base) & pc::lsr::ThrEmpty) != 0; })) return false;
    PortOut(base, static_cast<uint8_t>(c));
  }
  return true;
}

// Collects what the UART receives until n bytes came or time ran out.
inline std::string ReceiveThroughUart(uint16_t base, size_t n) {
  std::string got;
  RunUntil([&] {
    while (ReadLsr(base) & pc::lsr::DataReady) got.push_back(static_cast<char>(PortIn(base)));
    return got.size() >= n;
  });
  return got;
}

// Reads from a host descriptor until n bytes came or time ran out.
inline std::string ReadFd(int fd, size_t n, int limitMs = WaitBoundMs) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (got.size() < n && std::chrono::steady_clock::now() < end) {
    pc::TheMachine().Boundary();  // the backend flushes while the machine runs
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1) > 0) {
      char buf[256];
      const ssize_t r = read(fd, buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
  }
  return got;
}

}  // namespace linetest
