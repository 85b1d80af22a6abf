// Date-time and time-span values in the layout the host shares (12 bytes:
// a double of days since 30 December 1899 and a status), with the few
// operations the driver needs. Plain functions over plain records.
#ifndef KALVENOR_PLATFORM_TYPES_DATE_TIME_H_
#define KALVENOR_PLATFORM_TYPES_DATE_TIME_H_

#include <cstdint>
#include <string>

#include "kalvenor.h"

namespace kalvenor::platform {

struct DateParts {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A date-time with value 0 and the null status.
constexpr KalvenorDateTime NullDateTime() { return KalvenorDateTime{0.0, KALVENOR_STATUS_NULL}; }

// A span with value 0 and the null status.
constexpr KalvenorDateTimeSpan NullSpan() { return KalvenorDateTimeSpan{0.0, KALVENOR_STATUS_NULL}; }

// Builds a date-time from its parts. The status is invalid unless the parts
// form a valid proleptic Gregorian date (years 100 to 9999) and time of day.
KalvenorDateTime DateTimeFromParts(int year, int month, int day, int hour, int minute, int second);

// later - earlier as a span; invalid when either value is not valid.
KalvenorDateTimeSpan Difference(const KalvenorDateTime& later, const KalvenorDateTime& earlier);

// A span of days, hours, minutes and seconds: always valid, worth their sum.
KalvenorDateTimeSpan SpanFromParts(int64_t days, int64_t hours, int64_t minutes, int64_t seconds);

// Elapsed whole seconds and whole minutes of a span: its days times 86400
// (or 1440) plus 1/172800, truncated toward zero, saturated to 32 bits.
int32_t WholeSeconds(const KalvenorDateTimeSpan& span);
int32_t WholeMinutes(const KalvenorDateTimeSpan& span);

// The whole seconds of a span that can be shown: valid, finite and of less
// than 9.2e18 seconds, rounded half away from zero; false for any other.
bool SpanSeconds(const KalvenorDateTimeSpan& span, int64_t* seconds);

// Writes the last two decimal digits of a number from 0 on at `at`;
// returns the place behind them.
// Inline: a description writes seventeen pairs, and out of line they cost
// a whole poll 84 more instructions per line on x86-64 (1.2 %) and 183 on
// i386 (1.8 %; callgrind).
inline char* PutTwoDigits(char* at, int value) {
  const unsigned last_two = static_cast<unsigned>(value) % 100;
  at[0] = static_cast<char>('0' + last_two / 10);
  at[1] = static_cast<char>('0' + last_two % 10);
  return at + 2;
}

// The time of day that a span that SpanSeconds can show points to on a
// clock: its hours after the whole days (0 to 23), minutes and seconds of
// its magnitude, and whether it is negative. False for any other span.
bool SpanClock(const KalvenorDateTimeSpan& span, bool* negative, DateParts* parts);

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_TYPES_DATE_TIME_H_
