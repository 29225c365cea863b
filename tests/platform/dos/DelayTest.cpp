/*
 * Checks the two ways a delay can run: for real, taking its full time while boundaries keep
 * passing, or through a hook that gets the milliseconds and returns after a single boundary.
 */
#include "platform/dos/Delay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/Machine.h"
#include "tests/support/MachineFixture.h"

namespace {

TEST(Delay, RealDelayWaitsAtLeastItsTimeAndKeepsPassingBoundaries) {
  testsupport::PowerOn();
  pc::SetDelayHook(nullptr);
  const uint64_t boundaries = pc::TheMachine().BoundaryCount();
  const auto start = std::chrono::steady_clock::now();
  pc::DelayMs(20);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(20));
  EXPECT_GE(pc::TheMachine().BoundaryCount(), boundaries + 2) << "boundaries during the wait, not one";
}

// Lives outside the test because the hook lambda captures nothing and so can reach no local; the
// test clears it before use.
std::vector<uint32_t> hooked;

TEST(Delay, HookedDelayReturnsAtOnceAfterOneBoundary) {
  testsupport::PowerOn();
  hooked.clear();
  pc::SetDelayHook([](uint32_t ms) { hooked.push_back(ms); });
  const uint64_t boundaries = pc::TheMachine().BoundaryCount();
  pc::DelayMs(60000);
  pc::SetDelayHook(nullptr);
  EXPECT_EQ(hooked, std::vector<uint32_t>{60000});
  EXPECT_EQ(pc::TheMachine().BoundaryCount(), boundaries + 1);
}

}  // namespace
