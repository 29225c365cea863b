#pragma once
// The DOS time-of-day and date services (functions 0x2C and 0x2A) and the
// clock behind them.
//
// Principles of operation
// - GetTime and GetDate are platform boundaries: each lets the machine
//   advance (and interrupts be delivered) before it reads the clock.
// - What they read comes from a ClockSource chosen at run time. The default is
//   the host's local time, optionally running a whole number of times faster
//   (SetClockRate). Tests install a VirtualClock, which moves on by a fixed
//   step at every read and so never waits for real time.
// - For the idle logic, which puts a busy-polling foreground to sleep until
//   something can change: ClockReadCount tells whether the foreground has
//   been reading the clock, MsUntilClockChange how long the host may sleep
//   before the DOS clock shows another second, ClockIsVirtual that it must not
//   sleep on the clock's account at all. A read that shows a different second
//   from the read before it counts as activity of the machine.
// - A finer reading (ReadDosClockMs) gives the same clock in milliseconds,
//   for waits shorter than the DOS clock's steps; such a wait names the
//   moment it ends (SetDosClockAlarm) and the idle sleep ends no later.
// - GetTime and GetDate themselves are inline: they only hand on the fields
//   of one out-of-line read (ReadDosClock, ReadDosDate), so a caller's
//   variables for them can stay in registers.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace pc {

// A calendar date and time of day as DOS reports them.
struct DosDateTime {
  uint16_t Year = 1980;
  uint8_t Month = 1;
  uint8_t Day = 1;
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
  uint8_t Hundredths = 0;
  friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};
// Its eight bytes as one number (std::bit_cast): the hundredths are the top
// byte, so the date and time to the second are the bits below it.
static_assert(sizeof(DosDateTime) == sizeof(uint64_t) && offsetof(DosDateTime, Hundredths) == 7 &&
              std::endian::native == std::endian::little);
constexpr int HundredthsShift = 56;

// Unix milliseconds <-> calendar, without time zone; exposed for tests.
int64_t CalendarToMs(const DosDateTime& when);
DosDateTime MsToCalendar(int64_t ms);

// 0 Sunday .. 6 Saturday, for any date of the proleptic Gregorian calendar.
uint8_t DayOfWeek(uint16_t year, uint8_t month, uint8_t day);

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // The date and time a DOS call made now sees.
  virtual DosDateTime Read() = 0;
  // What a date call sees: the date of a reading that may be a moment
  // older than Read's, never older than the last Read or ReadMs. By
  // default Read.
  virtual DosDateTime ReadDate() { return Read(); }
  // Host milliseconds from now until the seconds field next changes; 0 when
  // the change is due or the source does not follow host time.
  virtual int64_t MsUntilNextSecond() const = 0;
  virtual bool IsVirtual() const = 0;
  // The same clock in milliseconds on a count of the source's own (only
  // differences mean anything), read as Read is: a virtual source moves on
  // as at a Read. By default Read's time, to the hundredth.
  virtual int64_t ReadMs() { return CalendarToMs(Read()); }
  // Host milliseconds until ReadMs reaches ms, rounded up; 0 when it has, or
  // when the source does not follow host time.
  virtual int64_t MsUntil(int64_t /*ms*/) const { return 0; }
};

// The host's local time. With rate N > 1 (a testing aid) the time shown
// starts at minute 1 of the host's local hour when the rate was set and runs
// N times faster from there, so a run meets the hour's end only after 59
// minutes of shown time.
class HostClock final : public ClockSource {
 public:
  // Where host time comes from: Unix milliseconds. Tests pass their own.
  using UnixMsFn = int64_t (*)();
  static int64_t SystemUnixMs();
  // The system clock as of its last tick: a few nanoseconds to read where
  // SystemUnixMs takes twenty, and up to one tick (1 to 10 ms) behind it.
  static int64_t SystemCoarseUnixMs();

  // `coarse` is what date calls read; by default the system's coarse clock
  // with the system clock, else `now` itself.
  explicit HostClock(uint32_t rate = 1, UnixMsFn now = SystemUnixMs, UnixMsFn coarse = nullptr);
  void SetRate(uint32_t rate);  // 0 is taken as 1
  uint32_t Rate() const { return rate_; }

  DosDateTime Read() override;
  // The date changes once a day, and the program reads it twice around
  // every time call (date, time, date), each look at the clock: those two
  // take the coarse clock, or the last fine reading where that is later,
  // so a date read never goes back behind a time read before it. Only in
  // the coarse clock's last tick before midnight can a date read show the
  // day before, and then the date after the time call differs from the one
  // before it and the program reads again.
  DosDateTime ReadDate() override;
  int64_t MsUntilNextSecond() const override;
  bool IsVirtual() const override { return false; }
  int64_t ReadMs() override { return EmulatedMs(lastHostMs_ = now_()); }
  int64_t MsUntil(int64_t ms) const override;

 private:
  int64_t EmulatedMs(int64_t hostMs) const;  // Unix milliseconds of the time shown
  int64_t EmulatedMs() const { return EmulatedMs(now_()); }
  DosDateTime Shown(int64_t ms);  // local date and time of the emulated ms

  UnixMsFn now_;
  UnixMsFn coarse_;
  int64_t lastHostMs_ = INT64_MIN;  // of the last fine reading
  uint32_t rate_ = 1;
  static constexpr int64_t FirstMinuteMs = 60'000;
  int64_t anchorMs_ = 0;  // host Unix milliseconds when the rate was set
  int64_t shownAnchorMs_ = 0;  // the time shown then
  // The local date and time of the second last read: the program reads the
  // clock at every byte, and the time zone is worked out once a second.
  int64_t localSecond_ = INT64_MIN;
  DosDateTime localShown_;
};

// A clock for tests: it shows a settable date and time and moves on by a
// settable step after every read, so a wait on it ends after a fixed number
// of reads and never blocks. Any Gregorian date may be set (no time zone, no
// daylight saving).
class VirtualClock final : public ClockSource {
 public:
  static constexpr uint32_t DefaultStepMs = 10;

  void Set(const DosDateTime& when);
  DosDateTime Peek() const;  // what the next read shows, without reading
  void SetStepMs(uint32_t stepMs) { stepMicros_ = stepMs * 1000; }
  // A step below a millisecond: a foreground that polls many times while
  // one byte crosses a line, as a real PC does.
  void SetStepMicros(uint32_t stepMicros) { stepMicros_ = stepMicros; }
  uint32_t StepMs() const { return stepMicros_ / 1000; }
  void Advance(int64_t ms) { nowMs_ += ms; }
  // Milliseconds since the last Set (moved by reads and Advance).
  int64_t ElapsedMs() const { return nowMs_ - setMs_; }
  uint64_t Reads() const { return reads_; }

  DosDateTime Read() override;
  int64_t MsUntilNextSecond() const override { return 0; }
  bool IsVirtual() const override { return true; }
  int64_t ReadMs() override;

 private:
  void Step();

  int64_t nowMs_ = 3'652LL * 86'400'000;  // 1980-01-01 00:00:00.00
  int64_t setMs_ = nowMs_;
  uint32_t stepMicros_ = DefaultStepMs * 1000;
  uint32_t microsCarried_ = 0;  // of the steps, below one millisecond
  uint64_t reads_ = 0;
};

// The source GetTime and GetDate read; nullptr puts the host clock back.
void SetClockSource(ClockSource* source);
ClockSource& CurrentClockSource();

// The rate of the host clock (default 1): the DOS clock runs N times faster.
void SetClockRate(uint32_t rate);
uint32_t ClockRate();

// For the idle logic.
uint64_t ClockReadCount();     // GetTime and GetDate calls so far
int64_t MsUntilClockChange();  // host ms until the shown second changes
bool ClockIsVirtual();

// One finer read of the clock, boundary first, in the milliseconds of the
// source's ReadMs; a clock read for the idle logic like any other.
int64_t ReadDosClockMs();
// The idle sleep ends no later than when ReadDosClockMs reaches ms (one
// moment at a time: each call replaces the last; a moment passed is
// forgotten).
void SetDosClockAlarm(int64_t ms);

// One read of the clock as a DOS call makes it, boundary first.
DosDateTime ReadDosClock();
// The same, with the weekday of the date read (0 Sunday .. 6 Saturday).
struct DatedRead {
  DosDateTime When;
  uint8_t Weekday = 0;
};
DatedRead ReadDosDate();

}  // namespace pc

// DOS function 0x2C: the time of day.
inline void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  const pc::DosDateTime t = pc::ReadDosClock();
  hour = t.Hour;
  minute = t.Minute;
  second = t.Second;
  hundredths = t.Hundredths;
}

// DOS function 0x2A: the date; dayOfWeek 0 is Sunday.
inline void GetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek) {
  const pc::DatedRead d = pc::ReadDosDate();
  year = d.When.Year;
  month = d.When.Month;
  day = d.When.Day;
  dayOfWeek = d.Weekday;
}
