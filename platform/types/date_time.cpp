#include "platform/types/date_time.h"

#include <cmath>
#include <limits>

namespace kalvenor::platform {
namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kHalfSecondInDays = 5.787037037037037e-6;
// Days from 30 December 1899 to 1 January 1970.
constexpr int32_t kUnixEpochDay = 25569;

// The calendar functions take years 100 to 9999 only, where every count
// below stays positive.
bool IsLeap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
// In 32 bits: years 100 to 9999 are about 3.6 million days.
int32_t DaysFromCivil(uint32_t y, uint32_t m, uint32_t d) {
  y -= m <= 2 ? 1 : 0;
  const uint32_t era = y / 400;
  const uint32_t yoe = y - era * 400;
  const uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int32_t>(era * 146097 + doe) - 719468;
}

// The stored value turned into a number that grows steadily with time:
// before day 0 the fraction counts forward from the (negative) whole day.
double Linear(double value) {
  if (value >= 0) return value;
  const double whole = std::trunc(value);
  return whole + (whole - value);
}

// llround for a value from 0 below 2^63: the fraction that the truncation
// leaves is exact (and 0 from 2^52 on), and a half rounds away from zero.
int64_t RoundHalfAway(double value) {
  const int64_t whole = static_cast<int64_t>(value);
  return value - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

int32_t Saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);  // truncates toward zero
}

}  // namespace

KalvenorDateTime DateTimeFromParts(int year, int month, int day, int hour, int minute, int second) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      static_cast<uint32_t>(day) > DaysInMonth(static_cast<uint32_t>(year), static_cast<uint32_t>(month)) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return KalvenorDateTime{0.0, KALVENOR_STATUS_INVALID};
  }
  const int32_t day_number = DaysFromCivil(static_cast<uint32_t>(year), static_cast<uint32_t>(month),
                                           static_cast<uint32_t>(day)) +
                             kUnixEpochDay;
  // Before day 0 the time of day counts forward from the (negative) day.
  const double fraction = (hour * 3600 + minute * 60 + second) / kSecondsPerDay;
  const double value = day_number >= 0 ? static_cast<double>(day_number) + fraction
                                       : static_cast<double>(day_number) - fraction;
  return KalvenorDateTime{value, KALVENOR_STATUS_VALID};
}

KalvenorDateTimeSpan Difference(const KalvenorDateTime& later, const KalvenorDateTime& earlier) {
  if (later.nStatus != KALVENOR_STATUS_VALID || earlier.nStatus != KALVENOR_STATUS_VALID) {
    return KalvenorDateTimeSpan{0.0, KALVENOR_STATUS_INVALID};
  }
  return KalvenorDateTimeSpan{Linear(later.dValue) - Linear(earlier.dValue), KALVENOR_STATUS_VALID};
}

KalvenorDateTimeSpan SpanFromParts(int64_t days, int64_t hours, int64_t minutes, int64_t seconds) {
  const double total = static_cast<double>(days) * kSecondsPerDay +
                       static_cast<double>(hours) * 3600.0 + static_cast<double>(minutes) * 60.0 +
                       static_cast<double>(seconds);
  return KalvenorDateTimeSpan{total / kSecondsPerDay, KALVENOR_STATUS_VALID};
}

int32_t WholeSeconds(const KalvenorDateTimeSpan& span) {
  return Saturate(span.dValue * kSecondsPerDay + kHalfSecondInDays);
}

int32_t WholeMinutes(const KalvenorDateTimeSpan& span) {
  return Saturate(span.dValue * kMinutesPerDay + kHalfSecondInDays);
}

bool SpanSeconds(const KalvenorDateTimeSpan& span, int64_t* seconds) {
  if (span.nStatus != KALVENOR_STATUS_VALID || !std::isfinite(span.dValue)) return false;
  const double magnitude = std::fabs(span.dValue) * kSecondsPerDay;
  if (magnitude >= 9.2e18) return false;
  const int64_t rounded = RoundHalfAway(magnitude);
  *seconds = span.dValue < 0 ? -rounded : rounded;
  return true;
}

bool SpanClock(const KalvenorDateTimeSpan& span, bool* negative, DateParts* parts) {
  int64_t seconds = 0;
  if (!SpanSeconds(span, &seconds)) return false;
  // Below 9.2e18 in size, so the magnitude of a negative one is exact.
  const uint64_t magnitude = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  const int second_of_day = static_cast<int>(magnitude % 86400);
  *negative = seconds < 0;
  parts->hour = second_of_day / 3600;
  parts->minute = second_of_day / 60 % 60;
  parts->second = second_of_day % 60;
  return true;
}

}  // namespace kalvenor::platform
