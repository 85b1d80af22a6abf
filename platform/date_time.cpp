#include "platform/date_time.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kalvenor::platform {
namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kHalfSecondInDays = 5.787037037037037e-6;
// Days from 30 December 1899 to 1 January 1970.
constexpr int64_t kUnixEpochDay = 25569;
// Days from 30 December 1899 to 1 January 100 and to 31 December 9999.
constexpr int64_t kFirstDay = -657434;
constexpr int64_t kLastDay = 2958465;

// The calendar functions take years 100 to 9999 only, so that unsigned
// 32-bit arithmetic, with its cheaper divisions, serves.
bool IsLeap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
  static constexpr uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
int64_t DaysFromCivil(uint32_t y, uint32_t m, uint32_t d) {
  y -= m <= 2 ? 1 : 0;
  const uint32_t era = y / 400;
  const uint32_t yoe = y - era * 400;
  const uint32_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil for a day of years 100 to 9999, where the
// day counted from 1 March of year 0 is positive: unsigned 32-bit arithmetic
// then gives the same quotients with fewer steps.
void CivilFromDays(int64_t days_since_1970, DateParts* parts) {
  const uint32_t z = static_cast<uint32_t>(days_since_1970 + 719468);
  const uint32_t era = z / 146097;
  const uint32_t doe = z - era * 146097;
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint32_t mp = (5 * doy + 2) / 153;
  const uint32_t d = doy - (153 * mp + 2) / 5 + 1;
  const uint32_t m = mp < 10 ? mp + 3 : mp - 9;
  parts->year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  parts->month = static_cast<int>(m);
  parts->day = static_cast<int>(d);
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

// The day and the second of the day of a valid date-time, rounded to the
// second; false when the value is not valid or lies outside years 100 to
// 9999.
bool SplitDaysAndSeconds(const KalvenorDateTime& value, int64_t* days, int64_t* seconds) {
  if (value.nStatus != KALVENOR_STATUS_VALID || !std::isfinite(value.dValue)) return false;
  const double whole = std::trunc(value.dValue);
  if (whole < static_cast<double>(kFirstDay) || whole > static_cast<double>(kLastDay)) return false;
  *days = static_cast<int64_t>(whole);
  *seconds = RoundHalfAway(std::fabs(value.dValue - whole) * kSecondsPerDay);
  if (*seconds >= 86400) {
    *seconds -= 86400;
    ++*days;
    if (*days > kLastDay) return false;
  }
  return true;
}

}  // namespace

KalvenorDateTime DateTimeFromParts(int year, int month, int day, int hour, int minute, int second) {
  int64_t day_number = 0;
  return DateTimeFromParts(DateParts{year, month, day, hour, minute, second}, &day_number);
}

KalvenorDateTime DateTimeFromParts(const DateParts& parts, int64_t* day_number) {
  if (parts.year < 100 || parts.year > 9999 || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
      static_cast<uint32_t>(parts.day) >
          DaysInMonth(static_cast<uint32_t>(parts.year), static_cast<uint32_t>(parts.month))) {
    return KalvenorDateTime{0.0, KALVENOR_STATUS_INVALID};
  }
  *day_number = DaysFromCivil(static_cast<uint32_t>(parts.year), static_cast<uint32_t>(parts.month),
                              static_cast<uint32_t>(parts.day)) +
                kUnixEpochDay;
  return DateTimeOnDay(*day_number, parts);
}

KalvenorDateTime DateTimeOnDay(int64_t day_number, const DateParts& parts) {
  if (parts.hour < 0 || parts.hour > 23 || parts.minute < 0 || parts.minute > 59 || parts.second < 0 ||
      parts.second > 59) {
    return KalvenorDateTime{0.0, KALVENOR_STATUS_INVALID};
  }
  const double fraction = (parts.hour * 3600 + parts.minute * 60 + parts.second) / kSecondsPerDay;
  const double value = day_number >= 0 ? static_cast<double>(day_number) + fraction
                                       : static_cast<double>(day_number) - fraction;
  return KalvenorDateTime{value, KALVENOR_STATUS_VALID};
}

bool DateTimeToParts(const KalvenorDateTime& value, DateParts* parts) {
  int64_t days = 0;
  int64_t seconds = 0;
  if (!SplitDaysAndSeconds(value, &days, &seconds)) return false;
  CivilFromDays(days - kUnixEpochDay, parts);
  const uint32_t second_of_day = static_cast<uint32_t>(seconds);  // below 86400
  parts->hour = static_cast<int>(second_of_day / 3600);
  parts->minute = static_cast<int>(second_of_day / 60 % 60);
  parts->second = static_cast<int>(second_of_day % 60);
  return true;
}

KalvenorDateTime DateOf(const KalvenorDateTime& value) {
  int64_t days = 0;
  int64_t seconds = 0;
  if (!SplitDaysAndSeconds(value, &days, &seconds)) return KalvenorDateTime{0.0, KALVENOR_STATUS_INVALID};
  // Midnight of a day is the day's number itself, before day 0 as after it.
  return KalvenorDateTime{static_cast<double>(days), KALVENOR_STATUS_VALID};
}

KalvenorDateTime MidnightOf(int64_t day_number) {
  // A value built from parts is the day's number plus (or, before day 0,
  // minus) less than a day, and its seconds read back unchanged, so its
  // date is that number.
  return KalvenorDateTime{static_cast<double>(day_number), KALVENOR_STATUS_VALID};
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

void AppendFormattedDateTime(TextWriter* out, const KalvenorDateTime& value, const char* pattern) {
  DateParts parts;
  if (!DateTimeToParts(value, &parts)) return;
  // A pattern longer than one layout holds is done a layout at a time.
  for (std::string_view rest = pattern; !rest.empty();) {
    const DateTimeLayout layout = CompileDateTimePattern(rest);
    AppendFormattedDateTime(out, parts, layout);
    rest.remove_prefix(layout.consumed);
  }
}

void AppendFormattedDateTime(TextWriter* out, const DateParts& parts, const DateTimeLayout& layout) {
  unsigned values[DateTimeLayout::kCount];
  layout_detail::PlaceValues(parts, values);
  char* const at = out->Room(layout.length);
  std::memcpy(at, layout.text, layout.length);
  for (size_t i = 0; i < layout.place_count; ++i) {
    std::memcpy(at + layout.places[i].offset, layout_detail::kPairs[values[layout.places[i].digits]].data(), 2);
  }
  out->Advance(layout.length);
}

void AppendFormattedDateTime(std::string* out, const KalvenorDateTime& value, const char* pattern) {
  TextWriter writer(out);
  AppendFormattedDateTime(&writer, value, pattern);
  writer.Finish();
}

std::string FormatDateTime(const KalvenorDateTime& value, const char* pattern) {
  std::string out;
  AppendFormattedDateTime(&out, value, pattern);
  return out;
}

void AppendFormattedSpan(TextWriter* out, const KalvenorDateTimeSpan& span, const char* pattern) {
  int64_t seconds = 0;
  if (!SpanSeconds(span, &seconds)) return;
  if (seconds < 0) out->Put('-');
  const uint64_t total = Magnitude(seconds);
  DateParts parts;
  SpanParts(total, &parts);
  for (std::string_view rest = pattern; !rest.empty();) {
    if (rest.starts_with("%D")) {
      constexpr size_t kMostDigits = 20;
      char* at = out->Room(kMostDigits);
      out->Advance(static_cast<size_t>(std::to_chars(at, at + kMostDigits, total / 86400).ptr - at));
      rest.remove_prefix(2);
      continue;
    }
    const DateTimeLayout layout = CompileSpanPattern(rest);
    AppendFormattedDateTime(out, parts, layout);
    rest.remove_prefix(layout.consumed);
  }
}

bool SpanSeconds(const KalvenorDateTimeSpan& span, int64_t* seconds) {
  if (span.nStatus != KALVENOR_STATUS_VALID || !std::isfinite(span.dValue)) return false;
  const double magnitude = std::fabs(span.dValue) * kSecondsPerDay;
  if (magnitude >= 9.2e18) return false;
  const int64_t rounded = RoundHalfAway(magnitude);
  *seconds = span.dValue < 0 ? -rounded : rounded;
  return true;
}

void AppendFormattedSpan(std::string* out, const KalvenorDateTimeSpan& span, const char* pattern) {
  TextWriter writer(out);
  AppendFormattedSpan(&writer, span, pattern);
  writer.Finish();
}

std::string FormatSpan(const KalvenorDateTimeSpan& span, const char* pattern) {
  std::string out;
  AppendFormattedSpan(&out, span, pattern);
  return out;
}

}  // namespace kalvenor::platform
