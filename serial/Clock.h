#pragma once
// The driver's clock and the waits built on it.
//
// Principles of operation
// - ClockTime packs the DOS date and time as a directory entry does: bits
//   0-4 seconds div 2, 5-10 minutes, 11-15 hours, 16-20 day, 21-24 month,
//   25-31 year - 1980. One clock unit is the value 1, a step of two seconds.
// - A deadline is ClockNow plus a count of units, added as a plain integer:
//   nothing carries at 60 seconds or 60 minutes, so a deadline may name
//   second 60 or 62, or minute 60 to 63, which never come; it then passes
//   when the next minute (or hour) begins. Every deadline passes, because
//   each higher field outweighs all the lower ones.
// - Every wait is a busy poll that reads the clock afresh at each test; the
//   interrupt-driven reception goes on meanwhile. Nothing here keeps state.
#include <cstdint>

using ClockTime = int32_t;

// Packed fields of a ClockTime.
inline constexpr int ClockDayShift = 16;  // the date is the high half
inline constexpr int ClockMonthShift = 21;
inline constexpr int ClockYearShift = 25;
inline constexpr int ClockHourShift = 11;
inline constexpr int ClockMinuteShift = 5;
inline constexpr uint16_t ClockYearBase = 1980;

// The packed value of a date and time; the odd second and the hundredths are
// dropped.
constexpr ClockTime PackClockTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                                  uint8_t minute, uint8_t second) {
  const uint32_t date = (static_cast<uint32_t>(year - ClockYearBase) << (ClockYearShift - 16)) |
                        (static_cast<uint32_t>(month) << (ClockMonthShift - 16)) | day;
  const uint32_t time = (static_cast<uint32_t>(hour) << ClockHourShift) |
                        (static_cast<uint32_t>(minute) << ClockMinuteShift) | (second / 2u);
  return static_cast<ClockTime>((date << ClockDayShift) | time);
}

// The current date and time, read so that both halves belong to one moment.
ClockTime ClockNow();
// ClockNow + units, a plain 32-bit addition.
ClockTime ClockAfter(uint16_t units);
// True while ClockNow is below the deadline.
bool ClockBefore(ClockTime deadline);

// Waits until a byte is received or the deadline of `units` passes. The clock
// is tested before every attempt, so units = 0 answers false without looking
// at the ring. On false, b holds 0xFF if a byte was asked of an open port,
// else it is unchanged; a port that is not open waits out its time.
bool ComTimedGet(int16_t port, uint16_t units, uint8_t& b);
// Throws received bytes away until the ring stays empty across a change of
// the clock's two-second step.
void ComPurge(int16_t port);

// The quick turnaround (the program's --fast): a purge of the transfer
// engine ends once the line has been quiet for ComQuietMs, measured on a
// finer reading of the same clock, not at the next two-second step.
using ClockMillis = int64_t;
// The clock in milliseconds, on a count of its own: only differences of
// two readings mean anything.
ClockMillis ClockMs();
// A wait that ends at `at` says so, so that the host's idle sleep ends then.
void ClockWakeAt(ClockMillis at);
// 0 while the quick turnaround is off; else the quiet time that ends a
// purge on the port, in ms, as its line stands now.
uint32_t ComQuietMs(int16_t port);
