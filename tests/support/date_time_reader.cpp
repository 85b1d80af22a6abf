#include "tests/support/date_time_reader.h"

#include <cmath>
#include <cstdint>

#include "tests/support/civil_days.h"

namespace kalvenor::testing {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// Days from 30 December 1899 to 1 January 100 and to 31 December 9999.
constexpr int32_t kFirstDay = -657434;
constexpr int32_t kLastDay = 2958465;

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
  int64_t year = 0;
  kalvenor_civil_from_days(days - KALVENOR_UNIX_EPOCH_OLE_DAY, &year, &parts->month, &parts->day);
  parts->year = static_cast<int>(year);
  parts->hour = seconds / 3600;
  parts->minute = seconds / 60 % 60;
  parts->second = seconds % 60;
  return true;
}

}  // namespace kalvenor::testing
