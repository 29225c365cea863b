// The DOS time and date services: what they read from the virtual and the
// host clock, the calendar behind the virtual clock, and what they tell the
// idle logic.
#include "platform/dos/DosClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/Machine.h"
#include "tests/support/VirtualClock.h"

namespace {

using pc::DosDateTime;
using testsupport::At;
using testsupport::VirtualClockTest;

// Makes two clock reads, the date first, so with a step set the time is one step later than the
// date. Callers that compare the result with a single moment set the step to 0. The day of the
// week is dropped.
DosDateTime ReadBoth() {
  DosDateTime t;
  uint8_t dayOfWeek = 0;
  GetDate(t.Year, t.Month, t.Day, dayOfWeek);
  GetTime(t.Hour, t.Minute, t.Second, t.Hundredths);
  return t;
}

TEST_F(VirtualClockTest, ServicesReadTheSetTimeAndEachReadMovesOnOneStep) {
  Clock().Set(At(2026, 12, 20, 13, 45, 31, 50));
  Clock().SetStepMs(250);
  uint16_t year = 0;
  // 9 is no day of the week, so a value that was never filled in cannot pass for Sunday, which is
  // 0.
  uint8_t month = 0, day = 0, dayOfWeek = 9;
  GetDate(year, month, day, dayOfWeek);
  EXPECT_EQ(year, 2026);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 20);
  EXPECT_EQ(dayOfWeek, 0) << "20 December 2026 is a Sunday";
  uint8_t h = 0, m = 0, s = 0, hs = 0;
  GetTime(h, m, s, hs);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(m, 45);
  EXPECT_EQ(s, 31);
  EXPECT_EQ(hs, 75) << "one 250 ms step after the date read";
  GetTime(h, m, s, hs);
  EXPECT_EQ(s, 32);
  EXPECT_EQ(hs, 0);
  EXPECT_EQ(Clock().Reads(), 3u);
  // A read shows the time first and then moves it: the three reads saw 31.50, 31.75 and 32.00, and
  // the third step has already been added, which makes 3 x 250 ms.
  EXPECT_EQ(Clock().ElapsedMs(), 750);
}

TEST_F(VirtualClockTest, AdvanceAndPeekDoNotCountAsReads) {
  Clock().Set(At(2000, 1, 1, 0, 0, 0));
  // 3,601,230 ms are one hour, one second and 230 ms, shown as 1:00:01.23 because the clock gives
  // hundredths.
  Clock().Advance(3'600'000 + 1'230);
  EXPECT_EQ(Clock().Peek(), At(2000, 1, 1, 1, 0, 1, 23));
  EXPECT_EQ(Clock().Reads(), 0u);
}

struct CalendarCase {
  DosDateTime Before;  // read at 23:59:59.99
  DosDateTime After;   // what one 10 ms step later shows
  uint8_t DayOfWeekAfter;
};

TEST_F(VirtualClockTest, CalendarRollsOverDaysMonthsLeapYearsAndYears) {
  const CalendarCase cases[] = {
      {At(2026, 12, 20, 23, 59, 59, 99), At(2026, 12, 21, 0, 0, 0), 1},
      {At(2024, 2, 28, 23, 59, 59, 99), At(2024, 2, 29, 0, 0, 0), 4},
      {At(2024, 2, 29, 23, 59, 59, 99), At(2024, 3, 1, 0, 0, 0), 5},
      {At(2100, 2, 28, 23, 59, 59, 99), At(2100, 3, 1, 0, 0, 0), 1},   // 2100 is no leap year
      {At(2000, 2, 28, 23, 59, 59, 99), At(2000, 2, 29, 0, 0, 0), 2},  // 2000 is
      {At(1980, 4, 30, 23, 59, 59, 99), At(1980, 5, 1, 0, 0, 0), 4},
      {At(2043, 12, 31, 23, 59, 59, 99), At(2044, 1, 1, 0, 0, 0), 5},
  };
  for (const CalendarCase& c : cases) {
    // With no step the two reads of ReadBoth see the same moment; otherwise the time read could
    // already lie in the next day.
    Clock().SetStepMs(0);
    Clock().Set(c.Before);
    EXPECT_EQ(ReadBoth(), c.Before);
    // 10 ms are one hundredth, just enough to carry 23:59:59.99 into the next day.
    Clock().Advance(10);
    EXPECT_EQ(Clock().Peek(), c.After) << c.After.Year << "-" << int(c.After.Month);
    uint16_t y = 0;
    uint8_t mo = 0, d = 0, dow = 9;
    GetDate(y, mo, d, dow);
    EXPECT_EQ(dow, c.DayOfWeekAfter) << y << "-" << int(mo) << "-" << int(d);
  }
}

// The date and the time are separate services and each passes one boundary, hence two for
// ReadBoth.
TEST_F(VirtualClockTest, EveryReadIsABoundary) {
  const uint64_t before = M().BoundaryCount();
  ReadBoth();
  EXPECT_EQ(M().BoundaryCount(), before + 2);
}

// Stands in for the idle policy and records, for each boundary, whether the machine took it as
// quiet or active.
class RecordingIdle final : public pc::IdlePolicy {
 public:
  void Quiet() override { Calls.push_back(false); }
  void Active() override { Calls.push_back(true); }
  std::vector<bool> Calls;  // true: active
};

TEST_F(VirtualClockTest, ANewSecondOnTheClockIsActivityTheSameSecondIsNot) {
  RecordingIdle idle;
  M().SetIdlePolicy(&idle);
  Clock().Set(At(2026, 1, 1, 12, 0, 0, 97));
  uint8_t h = 0, m = 0, s = 0, hs = 0;
  GetTime(h, m, s, hs);  // 12:00:00.97, the first read: news
  M().Boundary();
  GetTime(h, m, s, hs);  // .98, the same second
  M().Boundary();
  GetTime(h, m, s, hs);  // .99
  M().Boundary();
  GetTime(h, m, s, hs);  // 12:00:01.00: a new second
  M().Boundary();
  // The policy is a local object and the machine holds a pointer to it, so it is taken out before
  // the test ends.
  M().SetIdlePolicy(nullptr);
  // Boundaries in order: read, B, read, B, read, B, read, B; a read's own
  // boundary comes before what it reads.
  const std::vector<bool> expected = {false, true, false, false, false, false, false, true};
  EXPECT_EQ(idle.Calls, expected);
}

// Each field of the date and the time to the second alone tells a new
// second; the hundredths alone do not.
TEST_F(VirtualClockTest, AnyFieldAboveTheHundredthsThatMovesIsActivity) {
  struct Case {
    const char* Field;
    DosDateTime Next;  // after 2026-06-15 12:30:45.10
    bool Activity;
  };
  const Case cases[] = {
      {"year", At(2027, 6, 15, 12, 30, 45, 10), true},  {"month", At(2026, 7, 15, 12, 30, 45, 10), true},
      {"day", At(2026, 6, 16, 12, 30, 45, 10), true},   {"hour", At(2026, 6, 15, 13, 30, 45, 10), true},
      {"minute", At(2026, 6, 15, 12, 31, 45, 10), true}, {"second", At(2026, 6, 15, 12, 30, 46, 10), true},
      {"hundredths", At(2026, 6, 15, 12, 30, 45, 90), false},
  };
  RecordingIdle idle;
  for (const Case& c : cases) {
    Clock().SetStepMs(0);
    Clock().Set(At(2026, 6, 15, 12, 30, 45, 10));
    // Makes 12:30:45.10 the last time seen before the policy is installed, so that what is
    // recorded afterwards comes from the changed field alone.
    ReadBoth();
    M().SetIdlePolicy(&idle);
    idle.Calls.clear();
    Clock().Set(c.Next);
    uint8_t h = 0, m = 0, s = 0, hs = 0;
    GetTime(h, m, s, hs);  // the read itself: its boundary comes before it
    M().Boundary();        // and tells what the read saw
    M().SetIdlePolicy(nullptr);
    ASSERT_EQ(idle.Calls.size(), 2u) << c.Field;
    // Entry 0 is the boundary inside GetTime, passed before the new time was read, so only entry 1
    // can tell about it.
    EXPECT_EQ(idle.Calls[1], c.Activity) << c.Field;
  }
}

TEST_F(VirtualClockTest, IdleLogicSeesReadsAndThatTheClockIsVirtual) {
  EXPECT_TRUE(pc::ClockIsVirtual());
  EXPECT_EQ(pc::MsUntilClockChange(), 0) << "a virtual clock is never waited for";
  const uint64_t reads = pc::ClockReadCount();
  ReadBoth();
  EXPECT_EQ(pc::ClockReadCount(), reads + 2);
  // Without a source set, the services fall back to a clock that is not virtual.
  pc::SetClockSource(nullptr);
  EXPECT_FALSE(pc::ClockIsVirtual());
}

// Host time for HostClock tests, set by the test.
int64_t fakeUnixMs = 0;
int64_t FakeNow() { return fakeUnixMs; }

// Works out the expected reading with the C library in the host's own time zone, so the tests hold
// in any zone. Milliseconds are cut to hundredths, not rounded: 456 ms become 45.
DosDateTime LocalTimeOf(int64_t unixMs) {
  const std::time_t secs = static_cast<std::time_t>(unixMs / 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  return At(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
            static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
            static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(local.tm_sec),
            static_cast<uint8_t>(unixMs % 1000 / 10));
}

TEST(HostClock, ShowsTheHostsLocalTime) {
  fakeUnixMs = 1'797'000'123'456;
  pc::HostClock clock(1, FakeNow);
  EXPECT_EQ(clock.Read(), LocalTimeOf(fakeUnixMs));
  // The fake time ends in 456 ms, so 1000 - 456 = 544 ms are left.
  EXPECT_EQ(clock.MsUntilNextSecond(), 544);
  fakeUnixMs += 600'000;
  EXPECT_EQ(clock.Read(), LocalTimeOf(fakeUnixMs));
  EXPECT_FALSE(clock.IsVirtual());
}

TEST(HostClock, RateRunsTheShownTimeFasterFromTheFirstMinuteOfTheHour) {
  // Set at 59 min 55.25 s into a local hour (whatever the time zone), where
  // a two-minute wait would end at the hour within a second of host time.
  fakeUnixMs = 1'797'000'000'000;
  const DosDateTime base = LocalTimeOf(fakeUnixMs);
  fakeUnixMs += ((59 - base.Minute) * 60 + 55 - base.Second) * 1000 + 250;
  pc::HostClock clock(1, FakeNow);
  clock.SetRate(60);
  EXPECT_EQ(clock.Rate(), 60u);
  const DosDateTime set = LocalTimeOf(fakeUnixMs);
  ASSERT_EQ(set.Minute, 59);
  const int64_t shownAtSet = fakeUnixMs - (59 * 60 + 55) * 1000 - 250 + 60'000;
  fakeUnixMs += 1'500;
  EXPECT_EQ(clock.Read(), LocalTimeOf(shownAtSet + 90'000)) << "1.5 s at rate 60 is 90 s from minute 1";
  EXPECT_EQ(clock.Read().Hour, set.Hour);
  EXPECT_EQ(clock.Read().Minute, 2);
  fakeUnixMs += 10;  // shown: 600 ms further, 400 ms left, 7 host ms at rate 60
  EXPECT_EQ(clock.MsUntilNextSecond(), 7);
  clock.SetRate(0);
  EXPECT_EQ(clock.Rate(), 1u);
}

// A date call reads the coarse clock, or the last fine reading where that
// is later: never a moment behind a time call before it, so the program's
// date, time, date reads come out as one moment even when the coarse clock
// is still in the day before.
int64_t fakeCoarseMs = 0;
int64_t FakeCoarse() { return fakeCoarseMs; }

TEST(HostClock, DateCallsNeverGoBehindTheTimeReadBeforeThem) {
  // Local midnight, whatever the time zone: the start of a local day.
  fakeUnixMs = 1'797'000'000'000;
  const DosDateTime noon = LocalTimeOf(fakeUnixMs);
  const int64_t midnight =
      fakeUnixMs - ((noon.Hour * 60 + noon.Minute) * 60 + noon.Second) * 1000 - fakeUnixMs % 1000 + 86'400'000;
  ASSERT_EQ(LocalTimeOf(midnight).Hour, 0);
  struct Case {
    const char* what;
    int64_t fine;    // the time call's reading
    int64_t coarse;  // the coarse clock at the date call after it
    int64_t shown;   // the moment the date call shows
  };
  const Case cases[] = {
      {"coarse a tick behind, across midnight", midnight + 2, midnight - 2, midnight + 2},
      {"coarse behind within the day", midnight - 5000, midnight - 5004, midnight - 5000},
      {"coarse ahead of the last fine reading", midnight - 5000, midnight + 3, midnight + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::HostClock clock(1, FakeNow, FakeCoarse);
    fakeUnixMs = c.fine;
    EXPECT_EQ(clock.Read(), LocalTimeOf(c.fine));
    fakeCoarseMs = c.coarse;
    EXPECT_EQ(clock.ReadDate(), LocalTimeOf(c.shown));
  }
  // Before any fine reading the coarse clock alone; a test's own clock
  // serves for both when no coarse one is given.
  fakeCoarseMs = midnight - 1;
  EXPECT_EQ(pc::HostClock(1, FakeNow, FakeCoarse).ReadDate(), LocalTimeOf(midnight - 1));
  fakeUnixMs = midnight + 7;
  EXPECT_EQ(pc::HostClock(1, FakeNow).ReadDate(), LocalTimeOf(midnight + 7));
}

TEST(HostClock, TheSystemClockIsTheDefault) {
  const int64_t before = pc::HostClock::SystemUnixMs();
  pc::HostClock clock;
  const DosDateTime shown = clock.Read();
  const int64_t after = pc::HostClock::SystemUnixMs();
  // The clock is read between two samples of the system time, and its reading must lie between
  // them. All three are cut to hundredths, so equal values are allowed.
  DosDateTime lo = LocalTimeOf(before);
  DosDateTime hi = LocalTimeOf(after);
  const int64_t shownMs = pc::CalendarToMs(shown);
  EXPECT_GE(shownMs, pc::CalendarToMs(lo));
  EXPECT_LE(shownMs, pc::CalendarToMs(hi));
  const int64_t left = clock.MsUntilNextSecond();
  EXPECT_GE(left, 1);
  EXPECT_LE(left, 1000);
}

TEST(ClockRate, SetsTheHostClocksRate) {
  pc::SetClockRate(8);
  EXPECT_EQ(pc::ClockRate(), 8u);
  // The rate is shared by the whole process, so it goes back to 1 for the tests that follow.
  pc::SetClockRate(1);
  EXPECT_EQ(pc::ClockRate(), 1u);
}

}  // namespace
