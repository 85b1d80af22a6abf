#include "host/reference/system/date_stamp.h"

#include <cmath>

#include "host/reference/system/local_time.h"
#include "platform/types/date_time.h"

namespace kalvenor::host {
namespace {

// Day numbers, counted from 30 December 1899, of 1 January 100 and of the
// day after 31 December 9999.
constexpr double kFirstDay = -657434.0;
constexpr double kEndDay = 2958466.0;
// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kEpochOffset = -25569;

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day counted from 1 January 1970.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{m <= 2 ? y + 1 : y, m, d};
}

// Seconds since 30 December 1899 00:00 on a straight time line, or false.
bool LinearSeconds(const KalvenorDateTime& value, int64_t* seconds) {
  const double v = value.dValue;
  if (!std::isfinite(v) || v < kFirstDay || v >= kEndDay) return false;
  // The whole days may be negative while the fraction counts forward from
  // the start of that day: -1.25 is 29 December 1899 06:00.
  const double whole = std::trunc(v);
  const double linear = whole + std::fabs(v - whole);
  *seconds = std::llround(linear * 86400.0);
  return true;
}

bool ValidSeconds(const KalvenorDateTime* value, int64_t* seconds) {
  return value != nullptr && value->nStatus == KALVENOR_STATUS_VALID && LinearSeconds(*value, seconds);
}

bool FormatSeconds(int64_t seconds, std::string* out) {
  int64_t day = seconds / 86400;
  int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    day -= 1;
  }
  const Civil civil = CivilFromDays(day + kEpochOffset);
  if (civil.year < 100 || civil.year > 9999) return false;
  // "YYYY-MM-DD HH:MM:SS", digit by digit: a stored call formats its own
  // start, one per call.
  char text[19] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', ' ', '0', '0', ':', '0', '0', ':', '0', '0'};
  const auto put = [&text](size_t at, unsigned value, size_t digits) {
    for (size_t i = digits; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, static_cast<unsigned>(civil.year), 4);
  put(5, civil.month, 2);
  put(8, civil.day, 2);
  put(11, static_cast<unsigned>(second_of_day / 3600), 2);
  put(14, static_cast<unsigned>(second_of_day / 60 % 60), 2);
  put(17, static_cast<unsigned>(second_of_day % 60), 2);
  out->assign(text, sizeof text);
  return true;
}

bool Format(const KalvenorDateTime* value, std::string* out) {
  int64_t seconds = 0;
  return ValidSeconds(value, &seconds) && FormatSeconds(seconds, out);
}

const char* InvalidStamp(const KalvenorDateTime* value) {
  if (value == nullptr) return kNoTimeStamp;
  if (value->nStatus == KALVENOR_STATUS_NULL) return kNullTimeStamp;
  return kInvalidTimeStamp;
}

}  // namespace

std::string_view DateTimeStamps::Format(const KalvenorDateTime* value, bool* new_second) {
  *new_second = false;
  int64_t seconds = 0;
  if (ValidSeconds(value, &seconds)) {
    if (seconds == seconds_) return text_;
    std::string text;
    if (FormatSeconds(seconds, &text)) {
      seconds_ = seconds;
      text_ = std::move(text);
      *new_second = true;
      return text_;
    }
  }
  return InvalidStamp(value);
}

std::string FormatDateTime(const KalvenorDateTime* value) {
  std::string text;
  if (Format(value, &text)) return text;
  return InvalidStamp(value);
}

std::string FormatDateTimeOrEmpty(const KalvenorDateTime* value) {
  std::string text;
  return Format(value, &text) ? text : std::string();
}

bool SpanSeconds(const KalvenorDateTimeSpan* span, int64_t* seconds) {
  return span != nullptr && platform::SpanSeconds(*span, seconds);
}

std::string FormatLocalTime(std::time_t moment) {
  std::tm parts{};
  char text[32];
  if (!ToLocalTime(moment, &parts) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
    return kInvalidTimeStamp;
  }
  return text;
}

}  // namespace kalvenor::host
