// The packed clock and its deadlines on the virtual DOS clock: the layout,
// every row of the wait table, the worked examples, midnight and the 2044 new
// year.
#include "serial/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "platform/dos/DosClock.h"
#include "tests/support/VirtualClock.h"

namespace {

using pc::DosDateTime;
using testsupport::At;
using testsupport::VirtualClockTest;

// No wait of these tests is longer than this; a longer one is a deadline that
// never passes.
constexpr int64_t WaitCapMs = 10LL * 60 * 1000;
// A wait ends at the first clock reading at or after the moment it names;
// with three reads of 10 ms per test that reading and the end of the loop
// come up to this much later.
constexpr int64_t ReadSlackMs = 60;

class ClockTest : public VirtualClockTest {
 protected:
  // Virtual milliseconds from `start` until ClockBefore(ClockAfter(units))
  // first answers false; the deadline is returned in `deadline`.
  int64_t WaitFrom(const DosDateTime& start, uint16_t units, ClockTime* deadline = nullptr) {
    Clock().Set(start);
    const ClockTime d = ClockAfter(units);
    if (deadline) *deadline = d;
    while (ClockBefore(d)) {
      if (Clock().ElapsedMs() > WaitCapMs) {
        ADD_FAILURE() << "deadline never passed";
        break;
      }
    }
    return Clock().ElapsedMs();
  }
};

TEST_F(ClockTest, NowPacksDateAndTimeAsADirectoryEntry) {
  Clock().Set(At(2026, 12, 20, 13, 45, 31, 42));
  // year 46, month 12, day 20 | hour 13, minute 45, second 31 div 2 = 15
  EXPECT_EQ(ClockNow(), static_cast<ClockTime>(0x5D946DAF));
  Clock().Set(At(1980, 1, 1, 0, 0, 1, 80));
  EXPECT_EQ(ClockNow(), 0x00210000) << "the odd second and the hundredths are dropped";
}

TEST_F(ClockTest, AfterAddsUnitsWithoutCarryingAtSixty) {
  Clock().Set(At(2026, 5, 5, 12, 0, 50));
  EXPECT_EQ(ClockAfter(0), PackClockTime(2026, 5, 5, 12, 0, 50));
  Clock().Set(At(2026, 5, 5, 12, 0, 50));
  EXPECT_EQ(ClockAfter(5), PackClockTime(2026, 5, 5, 12, 0, 60)) << "second 60 is named";
  Clock().Set(At(2026, 5, 5, 12, 0, 50));
  EXPECT_EQ(ClockAfter(65535),
            static_cast<ClockTime>(PackClockTime(2026, 5, 5, 12, 0, 50) + 65535));
}

// The wait table: for each count N and range of starting seconds t, the
// shortest and longest wait. A start at an even second, on the second, waits
// the longest; a start late in an odd second the shortest.
struct WaitRow {
  uint16_t Units;
  uint8_t FirstSecond;
  uint8_t LastSecond;
  int MinSeconds;
  int MaxSeconds;
};

constexpr WaitRow WaitTable[] = {
    {1, 0, 59, 0, 2},     {2, 0, 57, 2, 4},     {2, 58, 59, 0, 2},
    {10, 0, 41, 18, 20},  {10, 42, 43, 16, 18}, {10, 44, 59, 14, 16},
    {60, 0, 5, 114, 116}, {60, 6, 7, 112, 114}, {60, 8, 59, 110, 112},
};

constexpr uint8_t LateInSecond = 95;  // hundredths

TEST_F(ClockTest, WaitTableEveryRowEverySecond) {
  for (const WaitRow& row : WaitTable) {
    for (int t = row.FirstSecond; t <= row.LastSecond; ++t) {
      const uint8_t sec = static_cast<uint8_t>(t);
      SCOPED_TRACE(testing::Message() << "N=" << row.Units << " t=" << t);
      if (t % 2 == 0) {
        const int64_t wait = WaitFrom(At(2026, 3, 9, 10, 20, sec), row.Units);
        EXPECT_GE(wait, row.MaxSeconds * 1000);
        EXPECT_LE(wait, row.MaxSeconds * 1000 + ReadSlackMs);
      } else {
        const int64_t wait = WaitFrom(At(2026, 3, 9, 10, 20, sec, LateInSecond), row.Units);
        const int64_t shortest = row.MinSeconds * 1000 + (100 - LateInSecond) * 10;
        EXPECT_GE(wait, shortest);
        EXPECT_LE(wait, shortest + ReadSlackMs);
      }
      const int64_t mid = WaitFrom(At(2026, 3, 9, 10, 20, sec, 50), row.Units);
      EXPECT_GE(mid, row.MinSeconds * 1000);
      EXPECT_LE(mid, row.MaxSeconds * 1000);
    }
  }
}

struct Example {
  DosDateTime Start;
  uint16_t Units;
  ClockTime Named;  // the deadline as packed, possibly a moment that never comes
  DosDateTime Passes;
  int64_t WaitSeconds;
};

TEST_F(ClockTest, WorkedExamples) {
  const Example examples[] = {
      {At(2026, 3, 9, 12, 0, 50), 10, PackClockTime(2026, 3, 9, 12, 1, 6), At(2026, 3, 9, 12, 1, 6),
       16},
      {At(2026, 3, 9, 12, 0, 58), 2, PackClockTime(2026, 3, 9, 12, 0, 62), At(2026, 3, 9, 12, 1, 0),
       2},
      {At(2026, 3, 9, 12, 59, 50), 10, PackClockTime(2026, 3, 9, 12, 60, 6),
       At(2026, 3, 9, 13, 0, 0), 10},
      {At(2026, 3, 9, 10, 15, 8), 60, PackClockTime(2026, 3, 9, 10, 17, 0),
       At(2026, 3, 9, 10, 17, 0), 112},
      // The last minutes of a day: minute 60 of hour 23 ends at midnight.
      {At(2026, 3, 9, 23, 59, 55), 10, PackClockTime(2026, 3, 9, 23, 60, 10),
       At(2026, 3, 10, 0, 0, 0), 5},
      // A deadline in 2043 passes in 2044, when the packed value's top bit is set.
      {At(2043, 12, 31, 23, 59, 58), 2, PackClockTime(2043, 12, 31, 23, 59, 62),
       At(2044, 1, 1, 0, 0, 0), 2},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(testing::Message() << int(e.Start.Hour) << ":" << int(e.Start.Minute) << ":"
                                    << int(e.Start.Second) << " + " << e.Units);
    ClockTime named = 0;
    const int64_t wait = WaitFrom(e.Start, e.Units, &named);
    EXPECT_EQ(named, e.Named);
    EXPECT_GE(wait, e.WaitSeconds * 1000);
    EXPECT_LE(wait, e.WaitSeconds * 1000 + ReadSlackMs);
    DosDateTime end = Clock().Peek();
    end.Hundredths = 0;
    EXPECT_EQ(end, e.Passes);
  }
}

TEST_F(ClockTest, DeadlinesFrom2044OnStillPass) {
  ASSERT_LT(PackClockTime(2044, 1, 1, 0, 0, 0), 0) << "the top bit is set from 2044";
  EXPECT_NEAR(WaitFrom(At(2044, 1, 1, 0, 0, 0), 10), 20'000, ReadSlackMs);
  EXPECT_NEAR(WaitFrom(At(2099, 12, 31, 23, 59, 58), 2), 2'000, ReadSlackMs);
}

TEST_F(ClockTest, AlreadyPassedDeadlinesAreNotBeforeAcrossTheSignBoundary) {
  // A deadline in 2043 is passed at any time of 2044; one in 2044 is still
  // ahead of a time in 2043.
  Clock().Set(At(2044, 6, 1, 12, 0, 0));
  EXPECT_FALSE(ClockBefore(PackClockTime(2043, 12, 31, 23, 59, 58)));
  Clock().Set(At(2043, 12, 31, 23, 59, 58));
  EXPECT_TRUE(ClockBefore(PackClockTime(2044, 1, 1, 0, 0, 0)));
  Clock().Set(At(2026, 1, 1, 12, 0, 0));
  EXPECT_FALSE(ClockBefore(PackClockTime(2025, 12, 31, 23, 59, 58)));
  EXPECT_TRUE(ClockBefore(PackClockTime(2026, 1, 1, 12, 0, 2)));
}

// Midnight between the readings: the value belongs to one side of it, never
// the new date with the old time.
struct MidnightCase {
  uint8_t StartHundredths;  // at 23:59:59; each read is 1 hundredth later
  ClockTime Expected;
};

TEST_F(ClockTest, NowAtMidnightTakesDateAndTimeFromTheSameDay) {
  const MidnightCase cases[] = {
      {97, PackClockTime(2026, 2, 28, 23, 59, 59)},  // all three readings before midnight
      {98, PackClockTime(2026, 3, 1, 0, 0, 0)},      // the second date moved: read again
      {99, PackClockTime(2026, 3, 1, 0, 0, 0)},      // only the first date is of the old day
  };
  for (const MidnightCase& c : cases) {
    Clock().Set(At(2026, 2, 28, 23, 59, 59, c.StartHundredths));
    EXPECT_EQ(ClockNow(), c.Expected) << "start .'" << int(c.StartHundredths);
  }
}

// On the host's clock, whose date calls read the coarse clock: with that
// still in the day before, the reading just after midnight is of the new
// day, not the old day with the new day's time (a day behind).
int64_t fineMs = 0;
int64_t coarseMs = 0;
int64_t FineNow() { return fineMs; }
int64_t CoarseNow() { return coarseMs; }

TEST(HostClockNow, ReadJustAfterMidnightWithTheCoarseClockBehindIsOfTheNewDay) {
  // A local midnight, whatever the time zone.
  std::time_t secs = 1'797'000'000;
  std::tm local{};
  localtime_r(&secs, &local);
  local.tm_mday += 1;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  const int64_t midnight = static_cast<int64_t>(std::mktime(&local)) * 1000;
  pc::HostClock clock(1, FineNow, CoarseNow);
  pc::SetClockSource(&clock);
  fineMs = midnight + 1;
  coarseMs = midnight - 3;
  const ClockTime now = ClockNow();
  pc::SetClockSource(nullptr);
  EXPECT_EQ(now, PackClockTime(static_cast<uint16_t>(local.tm_year + 1900),
                               static_cast<uint8_t>(local.tm_mon + 1),
                               static_cast<uint8_t>(local.tm_mday), 0, 0, 0));
}

TEST_F(ClockTest, ADeadlineTakenAtMidnightLastsItsUnitsNotADay) {
  for (uint8_t hundredths : {uint8_t{97}, uint8_t{98}, uint8_t{99}}) {
    EXPECT_LE(WaitFrom(At(2026, 2, 28, 23, 59, 59, hundredths), 1), 2'000 + ReadSlackMs);
  }
}

}  // namespace
