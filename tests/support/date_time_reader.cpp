#include "tests/support/date_time_reader.h"

#include <cmath>
#include <cstdint>

namespace kalvenor::testing {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// Days from 30 December 1899 to 1 January 1970, to 1 January 100 and to
// 31 December 9999.
constexpr int32_t kUnixEpochDay = 25569;
constexpr int32_t kFirstDay = -657434;
constexpr int32_t kLastDay = 2958465;

// The date of a day counted from 1970-01-01 in years 100 to 9999, where the
// day counted from 1 March of year 0 is positive (H. Hinnant's method).
void CivilFromDays(int32_t days_since_1970, platform::DateParts* parts) {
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

}  // namespace

bool DateTimeToParts(const KalvenorDateTime& value, platform::DateParts* parts) {
  // The whole day, truncated toward zero, lies from kFirstDay to kLastDay;
  // before day 0 the fraction counts forward from the (negative) day.
  if (value.nStatus != KALVENOR_STATUS_VALID || !(value.dValue > kFirstDay - 1.0 && value.dValue < kLastDay + 1.0)) {
    return false;
  }
  int32_t days = static_cast<int32_t>(value.dValue);  // truncates toward zero
  const double second = std::fabs(value.dValue - days) * kSecondsPerDay;  // below 86400
  int32_t seconds = static_cast<int32_t>(second);
  if (second - seconds >= 0.5) ++seconds;  // a half rounds away from zero
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
    if (days > kLastDay) return false;
  }
  CivilFromDays(days - kUnixEpochDay, parts);
  parts->hour = seconds / 3600;
  parts->minute = seconds / 60 % 60;
  parts->second = seconds % 60;
  return true;
}

}  // namespace kalvenor::testing
