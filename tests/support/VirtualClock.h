#pragma once
// The DOS clock on a virtual source for tests: it shows a set date and time
// and moves on by a fixed step (10 ms unless set) at every GetTime or GetDate,
// so a wait of minutes of DOS time takes a few thousand reads and no real
// time. Installed for the lifetime of a ScopedVirtualClock.
#include <cstdint>
#include <ostream>

#include "platform/dos/DosClock.h"
#include "tests/support/MachineFixture.h"

namespace pc {
// How test failures show a date and time: 2026-12-20 13:45:31.42.
inline void PrintTo(const DosDateTime& t, std::ostream* os) {
  auto two = [os](int v) { *os << (v < 10 ? "0" : "") << v; };
  *os << t.Year << '-';
  two(t.Month);
  *os << '-';
  two(t.Day);
  *os << ' ';
  two(t.Hour);
  *os << ':';
  two(t.Minute);
  *os << ':';
  two(t.Second);
  *os << '.';
  two(t.Hundredths);
}
}  // namespace pc

namespace testsupport {

// A date and time of day; the fields in reading order.
inline pc::DosDateTime At(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                          uint8_t second, uint8_t hundredths = 0) {
  return pc::DosDateTime{year, month, day, hour, minute, second, hundredths};
}

class ScopedVirtualClock {
 public:
  ScopedVirtualClock() { pc::SetClockSource(&clock_); }
  ~ScopedVirtualClock() { pc::SetClockSource(nullptr); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;

  pc::VirtualClock& operator*() { return clock_; }
  pc::VirtualClock* operator->() { return &clock_; }

 private:
  pc::VirtualClock clock_;
};

// A powered-on machine whose DOS clock is virtual.
class VirtualClockTest : public MachineTest {
 protected:
  pc::VirtualClock& Clock() { return *clock_; }

 private:
  ScopedVirtualClock clock_;
};

}  // namespace testsupport
