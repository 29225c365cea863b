// The host idle policy: when it sleeps, what ends the sleep, and that the
// lines are ready at once afterwards.
#include "platform/host/Idle.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/dos/DosClock.h"
#include "platform/backends/PtyLine.h"
#include "tests/platform/backends/LineTestSupport.h"
#include "tests/support/MachineFixture.h"

namespace {

using linetest::Com1;
constexpr pc::IdleTuning Eager{.QuietBoundaries = 64, .QuietMicros = 0};

bool clockRead = false;
int clockMs = -1;
int MsUntilChange() { return clockMs; }
bool TakeClockRead() { return std::exchange(clockRead, false); }

class IdleTest : public testsupport::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    idle_.SetTuning(Eager);
    idle_.SetClockHooks({MsUntilChange, TakeClockRead});
    clockRead = false;
    clockMs = -1;
    std::string error;
    line_ = pc::PtyLine::Open("", error);
    ASSERT_TRUE(line_) << error;
    M().AttachLine(1, line_.get());
    peer_ = open(line_->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer_, 0);
    // Let the line settle so nothing is left from the set-up.
    for (int i = 0; i < 100; ++i) M().Boundary();
  }
  void TearDown() override {
    M().AttachLine(1, nullptr);
    close(peer_);
    line_.reset();
  }
  // Reports quiet boundaries until the policy has slept once (or gives up).
  void QuietUntilSleep(int limit = 10000) {
    const uint64_t before = idle_.Sleeps();
    for (int i = 0; i < limit && idle_.Sleeps() == before; ++i) idle_.Quiet();
  }

  pc::HostIdle idle_;
  std::unique_ptr<pc::PtyLine> line_;
  int peer_ = -1;
};

TEST_F(IdleTest, ActivityKeepsTheMachineAwake) {
  for (int round = 0; round < 100; ++round) {
    for (uint32_t i = 0; i + 1 < Eager.QuietBoundaries; ++i) idle_.Quiet();
    idle_.Active();
  }
  EXPECT_EQ(idle_.Sleeps(), 0u);
}

// A machine that counts the quiet boundaries the policy's credit allows
// (QuietCredit, QuietUntold) must see the policy sleep at exactly the
// boundaries at which one told of every boundary sleeps: after runs of
// quiet boundaries, of polls, and of both mixed, broken by activity, for
// several tunings. Each sleep ends at once (the clock "changes" now).
TEST_F(IdleTest, QuietBoundariesCountedByTheMachineSleepAtTheSameBoundaries) {
  enum class Told { Quiet, Polled, Active };
  struct Case {
    const char* Name;
    pc::IdleTuning Tuning;
  };
  const Case cases[] = {
      {"test tuning", {.QuietBoundaries = 64, .QuietMicros = 0, .QuietPolls = 16}},
      {"the program's counts", {.QuietBoundaries = 512, .QuietMicros = 0, .QuietPolls = 16}},
      {"counts off the time checks' step", {.QuietBoundaries = 37, .QuietMicros = 0, .QuietPolls = 3}},
      {"a sleep at every chance", {.QuietBoundaries = 1, .QuietMicros = 0, .QuietPolls = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    pc::HostIdle everyCall;
    pc::HostIdle credited;
    for (pc::HostIdle* idle : {&everyCall, &credited}) {
      idle->SetTuning(c.Tuning);
      idle->SetClockHooks({[] { return 0; }, [] { return true; }});
    }
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % below;
    };
    uint64_t counted = 0;
    for (int run = 0; run < 400; ++run) {
      const uint32_t kind = next(10);
      const Told told = kind < 6 ? Told::Quiet : kind < 9 ? Told::Polled : Told::Active;
      const uint32_t length = told == Told::Active ? 1 : told == Told::Polled ? next(24) : next(1500);
      for (uint32_t i = 0; i < length; ++i) {
        // Within a run of polls, now and then a quiet boundary between two.
        const Told now = told == Told::Polled && next(5) == 0 ? Told::Quiet : told;
        switch (now) {
          case Told::Quiet:
            everyCall.Quiet();
            if (credited.QuietCredit != 0) {
              --credited.QuietCredit;
              ++credited.QuietUntold;
              ++counted;
            } else {
              credited.Quiet();
            }
            break;
          case Told::Polled:
            everyCall.Polled();
            credited.Polled();
            break;
          case Told::Active:
            everyCall.Active();
            credited.Active();
            break;
        }
        ASSERT_EQ(credited.Sleeps(), everyCall.Sleeps()) << "run " << run << ", boundary " << i;
      }
    }
    EXPECT_GT(everyCall.Sleeps(), 20u);
    EXPECT_GT(counted, 100u) << "the credit was used";
  }
}

TEST_F(IdleTest, AByteOnTheLineEndsTheSleepAndIsReadAtOnce) {
  ASSERT_EQ(write(peer_, "k", 1), 1);
  QuietUntilSleep();
  ASSERT_EQ(idle_.Sleeps(), 1u);
  EXPECT_EQ(idle_.TimedWakes(), 0u);
  // The very next boundary reads the line: no pacing delay after a wake.
  M().Boundary();
  ASSERT_TRUE(linetest::ReadLsr(Com1) & pc::lsr::DataReady);
  EXPECT_EQ(PortIn(Com1), 'k');
}

TEST_F(IdleTest, PendingOutputLeavesBeforeTheSleep) {
  ASSERT_EQ(write(peer_, "x", 1), 1);  // something to end the sleep
  PortOut(Com1, 'o');                  // buffered in the backend, not yet written
  QuietUntilSleep();
  char got = 0;
  EXPECT_EQ(read(peer_, &got, 1), 1);
  EXPECT_EQ(got, 'o');
}

TEST_F(IdleTest, ReadingTheClockLimitsTheSleepToItsNextChange) {
  clockRead = true;
  clockMs = 5;
  const auto start = std::chrono::steady_clock::now();
  QuietUntilSleep();
  const auto slept = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(idle_.TimedWakes(), 1u);
  EXPECT_GE(slept, std::chrono::milliseconds(5));
}

TEST_F(IdleTest, AClockNobodyReadsDoesNotWakeTheMachine) {
  clockRead = false;
  clockMs = 1;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  idle_.AddDescriptor(pipeFds[0]);
  ASSERT_EQ(write(pipeFds[1], "!", 1), 1);  // the only thing that can end it
  QuietUntilSleep();
  EXPECT_EQ(idle_.Sleeps(), 1u);
  EXPECT_EQ(idle_.TimedWakes(), 0u);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(IdleTest, AHungUpDescriptorIsDroppedInsteadOfSpinning) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  idle_.AddDescriptor(pipeFds[0]);
  close(pipeFds[1]);  // hangup: poll reports it for ever
  QuietUntilSleep();
  EXPECT_EQ(idle_.TimedWakes(), 0u);
  // Left out now: the next sleep ends only by the clock.
  clockRead = true;
  clockMs = 2;
  QuietUntilSleep();
  EXPECT_EQ(idle_.Sleeps(), 2u);
  EXPECT_EQ(idle_.TimedWakes(), 1u);
  close(pipeFds[0]);
}

TEST_F(IdleTest, ADescriptorThatKeepsWakingForNothingSitsOut) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  idle_.AddDescriptor(pipeFds[0]);
  ASSERT_EQ(write(pipeFds[1], "?", 1), 1);  // readable, and nobody reads it
  for (int i = 0; i < 3; ++i) QuietUntilSleep();
  EXPECT_EQ(idle_.TimedWakes(), 0u);
  // Three wakes with nothing coming of them: the next sleep leaves it out.
  clockRead = true;
  clockMs = 2;
  QuietUntilSleep();
  EXPECT_EQ(idle_.TimedWakes(), 1u);
  // Once something happens, it is watched again.
  idle_.Active();
  QuietUntilSleep();
  EXPECT_EQ(idle_.TimedWakes(), 1u);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// The DOS clock services as the default hooks.
int64_t AlmostNextSecond() { return 1'700'000'000'000LL + 997; }

class IdleOnDosClockTest : public IdleTest {
 protected:
  void SetUp() override {
    IdleTest::SetUp();
    idle_.SetClockHooks(pc::DosClockHooks());
  }
  void TearDown() override {
    pc::SetClockSource(nullptr);
    IdleTest::TearDown();
  }
};

TEST_F(IdleOnDosClockTest, HostClockReadSleepsUntilTheNextSecond) {
  pc::HostClock clock(1, AlmostNextSecond);
  pc::SetClockSource(&clock);
  uint8_t h, m, sec, hs;
  GetTime(h, m, sec, hs);
  const auto start = std::chrono::steady_clock::now();
  QuietUntilSleep();
  EXPECT_EQ(idle_.TimedWakes(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3));
}

TEST_F(IdleOnDosClockTest, VirtualClockReadNeverBlocks) {
  pc::VirtualClock clock;
  pc::SetClockSource(&clock);
  uint8_t h, m, sec, hs;
  GetTime(h, m, sec, hs);
  QuietUntilSleep();
  EXPECT_EQ(idle_.TimedWakes(), 1u) << "a poll with no wait";
}

}  // namespace
