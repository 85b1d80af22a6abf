// Readable stamps for the date-time and span values the driver passes:
// days since 30 December 1899 00:00 with the time of day as the fraction
// (before that day the whole days are negative and the fraction still
// counts forward).
#ifndef KALVENOR_HOST_DATE_STAMP_H_
#define KALVENOR_HOST_DATE_STAMP_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "kalvenor.h"

namespace kalvenor::host {

// Stamps shown for values that carry no valid date-time.
inline constexpr char kNoTimeStamp[] = "(no time)          ";
inline constexpr char kNullTimeStamp[] = "(null time)        ";
inline constexpr char kInvalidTimeStamp[] = "(invalid time)     ";

// "YYYY-MM-DD HH:MM:SS", rounded to the second. A null pointer, a null or
// invalid status, or a value outside years 100 to 9999 gives one of the
// stamps above instead, padded to the same width.
std::string FormatDateTime(const KalvenorDateTime* value);

// FormatDateTime for a stream of values, most of them in the same second as
// the one before: the text of the last second is kept and formatted anew
// only when the second changes.
class DateTimeStamps {
 public:
  // The stamp, valid until the next call; new_second is set when it was
  // formatted anew.
  std::string_view Format(const KalvenorDateTime* value, bool* new_second);

 private:
  int64_t seconds_ = INT64_MIN;
  std::string text_;
};

// Like FormatDateTime, but an empty text for anything that is not a valid
// date-time (for stored calls).
std::string FormatDateTimeOrEmpty(const KalvenorDateTime* value);

// A span in whole seconds by the driver's own rule (platform::SpanSeconds,
// the one its call descriptions show): rounded half away from zero; false
// for a null pointer and for a span that is not valid, not finite or of
// 9.2e18 seconds or more.
bool SpanSeconds(const KalvenorDateTimeSpan* span, int64_t* seconds);

// The host's own stamp for a moment of the system clock, in local time.
std::string FormatLocalTime(std::time_t moment);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_DATE_STAMP_H_
