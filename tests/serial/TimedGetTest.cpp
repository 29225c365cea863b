// ComTimedGet and ComPurge on the virtual clock, with bytes from a test wire.
#include <gtest/gtest.h>

#include <cstdint>

#include "serial/Clock.h"
#include "serial/Com.h"
#include "tests/serial/DriverBlock.h"
#include "tests/support/serial/DriverFixture.h"
#include "tests/support/VirtualClock.h"

namespace {

using serialtest::Block;
using testsupport::At;

class TimedGetTest : public testsupport::DriverTest {
 protected:
  pc::VirtualClock& Clock() { return *clock_; }
  int16_t RxCount(int port) { return Block(port)->RxCount; }

 private:
  testsupport::ScopedVirtualClock clock_;
};

TEST_F(TimedGetTest, ZeroUnitsAnswersFalseAtOnceAndLeavesBytesWaiting) {
  OpenDefault(1);
  Wire(1).Send("ab");
  Run();
  ASSERT_EQ(RxCount(1), 2);
  uint8_t b = 0x55;
  Clock().Set(At(2026, 3, 9, 10, 0, 0));
  EXPECT_FALSE(ComTimedGet(1, 0, b));
  EXPECT_EQ(b, 0x55) << "the ring was not looked at";
  EXPECT_EQ(RxCount(1), 2);
  EXPECT_LT(Clock().ElapsedMs(), 100);
}

TEST_F(TimedGetTest, AByteAlreadyWaitingIsTakenAtOnce) {
  OpenDefault(1);
  Wire(1).Send("xy");
  Run();
  Clock().Set(At(2026, 3, 9, 10, 0, 0));
  uint8_t b = 0;
  EXPECT_TRUE(ComTimedGet(1, 10, b));
  EXPECT_EQ(b, 'x');
  EXPECT_EQ(RxCount(1), 1);
  EXPECT_LT(Clock().ElapsedMs(), 100);
}

TEST_F(TimedGetTest, AWaitingByteIsNotTakenWhenTheStepChangesBeforeTheFirstTest) {
  OpenDefault(1);
  Wire(1).Send("x");
  Run();
  // The deadline is read just before 10:00:02, the first test just after.
  Clock().Set(At(2026, 3, 9, 10, 0, 1, 98));
  uint8_t b = 0x55;
  EXPECT_FALSE(ComTimedGet(1, 1, b));
  EXPECT_EQ(b, 0x55);
  EXPECT_EQ(RxCount(1), 1);
}

TEST_F(TimedGetTest, AByteArrivingDuringTheWaitIsTaken) {
  OpenDefault(2);
  Clock().Set(At(2026, 3, 9, 10, 0, 0));
  Wire(2).OnPump = [this] {
    if (Clock().ElapsedMs() >= 5'000 && Wire(2).Sent().empty() && Wire(2).Unreceived() == 0) {
      Wire(2).Send(uint8_t{0x42});
      Wire(2).OnPump = nullptr;
    }
  };
  uint8_t b = 0;
  EXPECT_TRUE(ComTimedGet(2, 10, b));
  EXPECT_EQ(b, 0x42);
  EXPECT_NEAR(Clock().ElapsedMs(), 5'000, 100);
}

TEST_F(TimedGetTest, EmptyRingAtAnOddSecondGivesUpWithinOneSecond) {
  OpenDefault(1);
  Clock().Set(At(2026, 3, 9, 10, 0, 7));
  uint8_t b = 0;
  EXPECT_FALSE(ComTimedGet(1, 1, b));
  EXPECT_EQ(b, 0xFF) << "a ComGetChar on an open port was made";
  EXPECT_GE(Clock().ElapsedMs(), 1'000);
  EXPECT_LE(Clock().ElapsedMs(), 1'000 + 60);
}

TEST_F(TimedGetTest, PortNotOpenWaitsOutItsTimeAndLeavesTheByte) {
  Clock().Set(At(2026, 3, 9, 10, 0, 0));
  uint8_t b = 0x5A;
  EXPECT_FALSE(ComTimedGet(3, 10, b));
  EXPECT_EQ(b, 0x5A);
  EXPECT_GE(Clock().ElapsedMs(), 20'000);
  EXPECT_LE(Clock().ElapsedMs(), 20'000 + 60);
}

TEST_F(TimedGetTest, PurgeOfAnEmptyRingReturnsAtTheNextEvenSecond) {
  OpenDefault(1);
  Clock().Set(At(2026, 3, 9, 10, 0, 5, 30));
  ComPurge(1);
  pc::DosDateTime end = Clock().Peek();
  EXPECT_EQ(end.Second, 6);
  EXPECT_LE(end.Hundredths, 6);
}

TEST_F(TimedGetTest, PurgeDiscardsWhatComesWithinTheStepAndReturnsAtItsEnd) {
  OpenDefault(1);
  Wire(1).Send("old bytes");
  Run();
  Clock().Set(At(2026, 3, 9, 10, 0, 0));
  // A byte every 200 ms until 10:00:01.80: each one taken starts a new
  // one-unit deadline, and each of those names the end of the same step.
  int sent = 0;
  Wire(1).OnPump = [&] {
    if (M().HandlerDepth() == 0 && Clock().ElapsedMs() >= sent * 200 && sent < 10) {
      Wire(1).Send(uint8_t{'z'});
      ++sent;
    }
  };
  ComPurge(1);
  Wire(1).OnPump = nullptr;
  EXPECT_EQ(sent, 10);
  EXPECT_EQ(RxCount(1), 0);
  const pc::DosDateTime end = Clock().Peek();
  EXPECT_EQ(end.Second, 2);
  EXPECT_LE(end.Hundredths, 6);
}

TEST_F(TimedGetTest, PurgeUnderAStreamEndsOnlyAtAStepChange) {
  // The peer sends whenever the line has taken its last byte, faster than the
  // purge takes them, for 10 s. The purge goes on discarding until a change
  // of the two-second step ends a deadline: one that falls between a
  // deadline's reading and its first test does so even with bytes waiting,
  // because the clock is tested before each attempt.
  for (uint8_t hundredths = 0; hundredths < 12; ++hundredths) {
    SCOPED_TRACE(testing::Message() << "start 10:00:00." << int(hundredths));
    OpenDefault(1);
    Clock().Set(At(2026, 3, 9, 10, 0, 0, hundredths));
    int sent = 0;
    Wire(1).OnPump = [&] {
      if (M().HandlerDepth() == 0 && Wire(1).Unreceived() == 0 && Clock().ElapsedMs() < 10'000) {
        Wire(1).Send(uint8_t{'z'});
        ++sent;
      }
    };
    ComPurge(1);
    Wire(1).OnPump = nullptr;
    const pc::DosDateTime end = Clock().Peek();
    EXPECT_EQ(end.Second % 2, 0);
    EXPECT_GE(end.Second, 2) << "not before the first change of the step";
    EXPECT_LE(end.Hundredths, 6) << "right at the change";
    // One byte per test of the clock at most; one per 100 ms at least.
    EXPECT_GE(sent - RxCount(1), Clock().ElapsedMs() / 100) << "bytes were discarded all along";
    ComClose(1, false);
  }
}

TEST_F(TimedGetTest, PurgeOfAPortNotOpenReturnsAfterOneUnit) {
  Clock().Set(At(2026, 3, 9, 10, 0, 0));
  ComPurge(4);
  EXPECT_GE(Clock().ElapsedMs(), 2'000);
  EXPECT_LE(Clock().ElapsedMs(), 2'000 + 60);
}

}  // namespace
