#pragma once
// A line backend with a host side: what the idle logic and the program end
// need beyond the UART's LineBackend calls.
#include <poll.h>

#include <vector>

#include "platform/LineBackend.h"

namespace pc {

class HostLine : public LineBackend {
 public:
  // The descriptors that can bring news while the machine sleeps.
  virtual void AddWaits(std::vector<pollfd>& set) const {
    if (const int fd = WaitDescriptor(); fd >= 0) set.push_back({fd, POLLIN, 0});
  }
  // Longest sleep this line allows, in ms, or -1 when every change it can
  // see arrives on a descriptor.
  virtual int MaxSleepMs() const { return -1; }
  // Before a sleep: hand pending output to the host now.
  virtual void Flush() {}
  // After a sleep: the next Pump touches the descriptors at once.
  virtual void WakeUp() = 0;
  // Program end: pending output goes out (briefly), the host device gets its
  // earlier settings back, links are removed, descriptors closed. The line
  // behaves as `none` afterwards.
  virtual void Shutdown() = 0;
};

}  // namespace pc
