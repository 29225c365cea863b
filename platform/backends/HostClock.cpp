/*
 * Gives the time in whole microseconds from the monotonic clock, or from an installed source while
 * one is set.
 */
#include "platform/backends/HostClock.h"

#include <time.h>

namespace pc::host {

namespace {
MicrosSource source = nullptr;
}

uint64_t NowMicros() {
  if (source) return source();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void SetMicrosSource(MicrosSource s) { source = s; }

}  // namespace pc::host
