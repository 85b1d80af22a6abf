// Date-time and time-span values in the layout the host shares (12 bytes:
// a double of days since 30 December 1899 and a status), with the few
// operations the driver needs. Plain functions over plain records.
#ifndef KALVENOR_PLATFORM_DATE_TIME_H_
#define KALVENOR_PLATFORM_DATE_TIME_H_

#include <cstdint>
#include <string>

#include "kalvenor.h"
#include "platform/text_writer.h"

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
KalvenorDateTime NullDateTime();

// A span with value 0 and the null status.
KalvenorDateTimeSpan NullSpan();

// Builds a date-time from its parts. The status is invalid unless the parts
// form a valid proleptic Gregorian date (years 100 to 9999) and time of day.
KalvenorDateTime DateTimeFromParts(int year, int month, int day, int hour, int minute, int second);

// Reads back the parts of a valid date-time, rounded to the second. Returns
// false when the value is not valid or lies outside years 100 to 9999.
bool DateTimeToParts(const KalvenorDateTime& value, DateParts* parts);

// The year, month and day of a valid date-time (as DateTimeToParts reads
// them) at 00:00:00; invalid where DateTimeToParts fails.
KalvenorDateTime DateOf(const KalvenorDateTime& value);

// later - earlier as a span; invalid when either value is not valid.
KalvenorDateTimeSpan Difference(const KalvenorDateTime& later, const KalvenorDateTime& earlier);

// A span of days, hours, minutes and seconds: always valid, worth their sum.
KalvenorDateTimeSpan SpanFromParts(int64_t days, int64_t hours, int64_t minutes, int64_t seconds);

// Elapsed whole seconds and whole minutes of a span: its days times 86400
// (or 1440) plus 1/172800, truncated toward zero, saturated to 32 bits.
int32_t WholeSeconds(const KalvenorDateTimeSpan& span);
int32_t WholeMinutes(const KalvenorDateTimeSpan& span);

// strftime-style formatting of a valid date-time: %d %m %Y %y %H %M %S %%.
// Any other character, and any other conversion, is copied as it stands.
// Gives an empty text for a value that is not valid.
std::string FormatDateTime(const KalvenorDateTime& value, const char* pattern);
// The same, appended to `out` (nothing for a value that is not valid).
void AppendFormattedDateTime(std::string* out, const KalvenorDateTime& value, const char* pattern);
void AppendFormattedDateTime(TextWriter* out, const KalvenorDateTime& value, const char* pattern);
// The same for the parts of a valid date-time, as DateTimeToParts gives them.
void AppendFormattedDateTime(TextWriter* out, const DateParts& parts, const char* pattern);

// Formatting of a valid span: %D whole days, %H hours after the whole days
// (00 to 23), %M minutes, %S seconds, %% a percent sign. A negative span is
// shown by its magnitude behind a leading "-". Empty for a span that is not
// valid.
std::string FormatSpan(const KalvenorDateTimeSpan& span, const char* pattern);
// The same, appended to `out` (nothing for a span that is not valid).
void AppendFormattedSpan(std::string* out, const KalvenorDateTimeSpan& span, const char* pattern);
void AppendFormattedSpan(TextWriter* out, const KalvenorDateTimeSpan& span, const char* pattern);

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_DATE_TIME_H_
