#include "platform/dos/DosClock.h"

#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <ctime>

#include "platform/Machine.h"

namespace pc {

namespace {

constexpr int64_t MsPerSecond = 1000;
constexpr int64_t MsPerDay = 86'400'000;
constexpr int64_t MsPerHundredth = 10;

// Days since 1970-01-01 of a Gregorian date, and back (H. Hinnant's
// civil-from-days algorithms: exact for every date, no tables).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The date and time to the second as one number: a read that shows another
// second than the one before it is told by one comparison. It is the eight
// bytes of the DosDateTime with the hundredths (the last) masked off, one AND
// of the value as it comes back in a register, where packing the fields one
// by one took a dozen shifts at every read. No date gives NoneShown. Always
// inline: the sanitizers' checks would make it too costly for the inliner,
// and an out-of-line call puts the time read on the stack.
constexpr uint64_t NoneShown = UINT64_MAX;
constexpr uint64_t BelowHundredths = (uint64_t{1} << HundredthsShift) - 1;
[[gnu::always_inline]] inline uint64_t SecondKey(const DosDateTime& t) {
  return std::bit_cast<uint64_t>(t) & BelowHundredths;
}

struct ClockState {
  HostClock host;
  ClockSource* source = nullptr;
  uint64_t reads = 0;
  // Date and time to the second of the last read, to tell when it moved.
  uint64_t lastShown = NoneShown;
  // Where a fine wait ends (ReadMs's count), while one is set.
  bool alarmSet = false;
  int64_t alarmMs = 0;
};

// The source a read goes to: the one set, else the host's clock.
ClockSource& SourceOf(ClockState& s) { return s.source != nullptr ? *s.source : s.host; }

ClockState& State() {
  static ClockState state;
  return state;
}

// One read of the current source, as a DOS call makes it. Nothing of it
// goes through memory: the foreground reads the clock at nearly every
// boundary of its waits.
template <bool ForDate>
DosDateTime ReadClock() {
  TheMachine().PollBoundary();
  ClockState& s = State();
  ++s.reads;
  ClockSource& source = SourceOf(s);
  const DosDateTime now = ForDate ? source.ReadDate() : source.Read();
  const uint64_t second = SecondKey(now);
  if (second != s.lastShown) {
    // The DOS clock showed something new: the foreground has something to
    // look at, so the idle logic must not count this boundary as quiet.
    TheMachine().NoteActivity();
    s.lastShown = second;
  }
  return now;
}

}  // namespace

uint8_t DayOfWeek(uint16_t year, uint8_t month, uint8_t day) {
  // 1970-01-01 was a Thursday (4).
  const int64_t days = DaysFromCivil(year, month, day);
  return static_cast<uint8_t>(((days % 7) + 7 + 4) % 7);
}

int64_t CalendarToMs(const DosDateTime& when) {
  const int64_t days = DaysFromCivil(when.Year, when.Month, when.Day);
  return days * MsPerDay + ((when.Hour * 60 + when.Minute) * 60 + when.Second) * MsPerSecond +
         when.Hundredths * MsPerHundredth;
}

DosDateTime MsToCalendar(int64_t ms) {
  const int64_t days = FloorDiv(ms, MsPerDay);
  const int64_t inDay = ms - days * MsPerDay;
  int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  CivilFromDays(days, y, m, d);
  DosDateTime t;
  t.Year = static_cast<uint16_t>(y);
  t.Month = static_cast<uint8_t>(m);
  t.Day = static_cast<uint8_t>(d);
  const int64_t secs = inDay / MsPerSecond;
  t.Hour = static_cast<uint8_t>(secs / 3600);
  t.Minute = static_cast<uint8_t>(secs / 60 % 60);
  t.Second = static_cast<uint8_t>(secs % 60);
  t.Hundredths = static_cast<uint8_t>(inDay % MsPerSecond / MsPerHundredth);
  return t;
}

// --- HostClock ---

int64_t HostClock::SystemUnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t HostClock::SystemCoarseUnixMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * MsPerSecond + ts.tv_nsec / 1'000'000;
}

HostClock::HostClock(uint32_t rate, UnixMsFn now, UnixMsFn coarse)
    : now_(now), coarse_(coarse != nullptr ? coarse : now == SystemUnixMs ? SystemCoarseUnixMs : now) {
  SetRate(rate);
}

void HostClock::SetRate(uint32_t rate) {
  rate_ = rate == 0 ? 1 : rate;
  anchorMs_ = now_();
  shownAnchorMs_ = anchorMs_;
  if (rate_ == 1) return;
  // A run at a high rate starts at the first minute of the host's local
  // hour: a deadline that names minute 60 or more passes at the hour's end,
  // however soon that is, and at rate 8 a start near the end of an hour
  // would meet it within seconds. From minute 1 the hour's end lies
  // 59 minutes of shown time away.
  const std::time_t secs = static_cast<std::time_t>(FloorDiv(anchorMs_, MsPerSecond));
  std::tm local{};
  localtime_r(&secs, &local);
  const int64_t intoHourMs = (static_cast<int64_t>(local.tm_min) * 60 + local.tm_sec) * MsPerSecond +
                             (anchorMs_ - FloorDiv(anchorMs_, MsPerSecond) * MsPerSecond);
  shownAnchorMs_ = anchorMs_ - intoHourMs + FirstMinuteMs;
}

int64_t HostClock::EmulatedMs(int64_t hostMs) const {
  if (rate_ == 1) return hostMs;  // exactly the host's time, even if it is set
  return shownAnchorMs_ + (hostMs - anchorMs_) * rate_;
}

DosDateTime HostClock::Read() {
  lastHostMs_ = now_();
  return Shown(EmulatedMs(lastHostMs_));
}

DosDateTime HostClock::ReadDate() { return Shown(EmulatedMs(std::max(coarse_(), lastHostMs_))); }

DosDateTime HostClock::Shown(int64_t ms) {
  const int64_t second = FloorDiv(ms, MsPerSecond);
  if (second != localSecond_) {
    // Time zones and daylight saving move by whole seconds (whole minutes,
    // in fact), so within one second only the hundredths change.
    const std::time_t secs = static_cast<std::time_t>(second);
    std::tm local{};
    localtime_r(&secs, &local);
    DosDateTime t;
    t.Year = static_cast<uint16_t>(local.tm_year + 1900);
    t.Month = static_cast<uint8_t>(local.tm_mon + 1);
    t.Day = static_cast<uint8_t>(local.tm_mday);
    t.Hour = static_cast<uint8_t>(local.tm_hour);
    t.Minute = static_cast<uint8_t>(local.tm_min);
    // A leap second (60) would read as a second the packed clock cannot hold.
    t.Second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    localShown_ = t;
    localSecond_ = second;
  }
  DosDateTime t = localShown_;
  t.Hundredths = static_cast<uint8_t>((ms - second * MsPerSecond) / MsPerHundredth);
  return t;
}

int64_t HostClock::MsUntil(int64_t ms) const {
  const int64_t left = ms - EmulatedMs();
  if (left <= 0) return 0;
  return (left + rate_ - 1) / rate_;
}

int64_t HostClock::MsUntilNextSecond() const {
  const int64_t ms = EmulatedMs();
  const int64_t left = MsPerSecond - (ms - FloorDiv(ms, MsPerSecond) * MsPerSecond);
  return (left + rate_ - 1) / rate_;  // rounded up, so a sleep never ends early
}

// --- VirtualClock ---

void VirtualClock::Set(const DosDateTime& when) {
  nowMs_ = CalendarToMs(when);
  setMs_ = nowMs_;
  microsCarried_ = 0;
}

DosDateTime VirtualClock::Peek() const { return MsToCalendar(nowMs_); }

void VirtualClock::Step() {
  microsCarried_ += stepMicros_;
  nowMs_ += microsCarried_ / 1000;
  microsCarried_ %= 1000;
  ++reads_;
}

DosDateTime VirtualClock::Read() {
  const DosDateTime t = MsToCalendar(nowMs_);
  Step();
  return t;
}

int64_t VirtualClock::ReadMs() {
  const int64_t ms = nowMs_;
  Step();
  return ms;
}

// --- selection and idle information ---

void SetClockSource(ClockSource* source) { State().source = source; }

ClockSource& CurrentClockSource() {
  return SourceOf(State());
}

void SetClockRate(uint32_t rate) { State().host.SetRate(rate); }
uint32_t ClockRate() { return State().host.Rate(); }

uint64_t ClockReadCount() { return State().reads; }
int64_t MsUntilClockChange() {
  ClockState& s = State();
  const ClockSource& source = SourceOf(s);
  const int64_t second = source.MsUntilNextSecond();
  if (!s.alarmSet) return second;
  const int64_t alarm = source.MsUntil(s.alarmMs);
  if (alarm <= 0) {
    s.alarmSet = false;  // passed: the foreground sees it at its next read
    return 0;
  }
  return alarm < second ? alarm : second;
}

int64_t ReadDosClockMs() {
  TheMachine().PollBoundary();
  ClockState& s = State();
  ++s.reads;
  return SourceOf(s).ReadMs();
}

void SetDosClockAlarm(int64_t ms) {
  ClockState& s = State();
  s.alarmSet = true;
  s.alarmMs = ms;
}
bool ClockIsVirtual() { return CurrentClockSource().IsVirtual(); }

DosDateTime ReadDosClock() { return ReadClock<false>(); }

DatedRead ReadDosDate() {
  const DosDateTime t = ReadClock<true>();
  // The weekday of the date last read: a date changes once a day, and the
  // program reads it at every look at the clock.
  struct Weekday {
    uint32_t Date = UINT32_MAX;  // year, month and day of Of; none at first
    uint8_t Of = 0;
  };
  static Weekday last;
  const uint32_t date = static_cast<uint32_t>(t.Year) << 16 | static_cast<uint32_t>(t.Month) << 8 | t.Day;
  if (date != last.Date) last = {date, DayOfWeek(t.Year, t.Month, t.Day)};
  return {t, last.Of};
}

}  // namespace pc
