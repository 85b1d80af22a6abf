// Date-time and time-span values in the layout the host shares (12 bytes:
// a double of days since 30 December 1899 and a status), with the few
// operations the driver needs. Plain functions over plain records.
#ifndef KALVENOR_PLATFORM_DATE_TIME_H_
#define KALVENOR_PLATFORM_DATE_TIME_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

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
constexpr KalvenorDateTime NullDateTime() { return KalvenorDateTime{0.0, KALVENOR_STATUS_NULL}; }

// A span with value 0 and the null status.
constexpr KalvenorDateTimeSpan NullSpan() { return KalvenorDateTimeSpan{0.0, KALVENOR_STATUS_NULL}; }

// Builds a date-time from its parts. The status is invalid unless the parts
// form a valid proleptic Gregorian date (years 100 to 9999) and time of day.
KalvenorDateTime DateTimeFromParts(int year, int month, int day, int hour, int minute, int second);
// The same from a record of parts, also giving the day's number (days since
// 30 December 1899) when the date is valid.
KalvenorDateTime DateTimeFromParts(const DateParts& parts, int64_t* day_number);
// The same for parts whose date is the valid day `day_number`: only their
// time of day is looked at.
KalvenorDateTime DateTimeOnDay(int64_t day_number, const DateParts& parts);

// Reads back the parts of a valid date-time, rounded to the second. Returns
// false when the value is not valid or lies outside years 100 to 9999.
bool DateTimeToParts(const KalvenorDateTime& value, DateParts* parts);

// The year, month and day of a valid date-time (as DateTimeToParts reads
// them) at 00:00:00; invalid where DateTimeToParts fails.
KalvenorDateTime DateOf(const KalvenorDateTime& value);

// The same for a value built with DateTimeFromParts: 00:00:00 of the day
// whose number it gave, without reading the value back.
KalvenorDateTime MidnightOf(int64_t day_number);

// later - earlier as a span; invalid when either value is not valid.
KalvenorDateTimeSpan Difference(const KalvenorDateTime& later, const KalvenorDateTime& earlier);

// A span of days, hours, minutes and seconds: always valid, worth their sum.
KalvenorDateTimeSpan SpanFromParts(int64_t days, int64_t hours, int64_t minutes, int64_t seconds);

// The same for whole seconds alone, of less than 2^53 in size, where the
// sum is exact: SpanFromParts(0, 0, 0, seconds) with one step.
inline KalvenorDateTimeSpan SpanOfSeconds(int64_t seconds) {
  return KalvenorDateTimeSpan{static_cast<double>(seconds) / 86400.0, KALVENOR_STATUS_VALID};
}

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

// A date-time pattern worked out once: the text it gives with every
// conversion's place left open, and for each place which two digits go
// there. Compiling takes as much of the pattern as fits (`consumed`
// characters); a pattern known at compile time can be compiled then.
struct DateTimeLayout {
  enum Digits : unsigned char { kDay, kMonth, kYearLow, kHour, kMinute, kSecond, kYearHigh, kCount };
  struct Place {
    unsigned char offset;
    Digits digits;
  };
  static constexpr size_t kMostText = 64;
  static constexpr size_t kMostPlaces = 24;

  char text[kMostText] = {};
  size_t length = 0;
  Place places[kMostPlaces] = {};
  size_t place_count = 0;
  size_t consumed = 0;
};

// The layout of a date-time pattern (%d %m %Y %y %H %M %S %%), or with
// `span` of a span pattern, whose conversions are %H %M %S and %%; a span
// pattern's layout stops in front of a %D, whose width varies.
constexpr DateTimeLayout CompilePattern(std::string_view pattern, bool span) {
  DateTimeLayout layout;
  size_t i = 0;
  while (i < pattern.size()) {
    // The longest piece of one pattern step is %Y: four characters, two places.
    if (layout.length + 4 > DateTimeLayout::kMostText ||
        layout.place_count + 2 > DateTimeLayout::kMostPlaces) {
      break;
    }
    const char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      layout.text[layout.length++] = c;
      ++i;
      continue;
    }
    const char conversion = pattern[i + 1];
    if (span && conversion == 'D') break;
    const bool date_only = conversion == 'd' || conversion == 'm' || conversion == 'Y' || conversion == 'y';
    i += 2;
    if (span && date_only) {
      layout.text[layout.length++] = '%';
      layout.text[layout.length++] = conversion;
      continue;
    }
    auto place = [&layout](DateTimeLayout::Digits digits) {
      layout.places[layout.place_count++] = {static_cast<unsigned char>(layout.length), digits};
      layout.text[layout.length++] = '0';
      layout.text[layout.length++] = '0';
    };
    switch (conversion) {
      case 'd': place(DateTimeLayout::kDay); break;
      case 'm': place(DateTimeLayout::kMonth); break;
      case 'Y':
        place(DateTimeLayout::kYearHigh);
        place(DateTimeLayout::kYearLow);
        break;
      case 'y': place(DateTimeLayout::kYearLow); break;
      case 'H': place(DateTimeLayout::kHour); break;
      case 'M': place(DateTimeLayout::kMinute); break;
      case 'S': place(DateTimeLayout::kSecond); break;
      case '%': layout.text[layout.length++] = '%'; break;
      default:
        layout.text[layout.length++] = '%';
        layout.text[layout.length++] = conversion;
        break;
    }
  }
  layout.consumed = i;
  return layout;
}

constexpr DateTimeLayout CompileDateTimePattern(std::string_view pattern) {
  return CompilePattern(pattern, false);
}
constexpr DateTimeLayout CompileSpanPattern(std::string_view pattern) {
  return CompilePattern(pattern, true);
}

namespace layout_detail {

// "00" to "99".
inline constexpr auto kPairs = [] {
  std::array<std::array<char, 2>, 100> pairs{};
  for (size_t i = 0; i < pairs.size(); ++i) {
    pairs[i] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
  }
  return pairs;
}();

// The two-digit values of the parts of a valid date-time (or of a span's
// hours, minutes and seconds), in the order of DateTimeLayout::Digits.
inline void PlaceValues(const DateParts& parts, unsigned (&values)[DateTimeLayout::kCount]) {
  auto two = [](int value) { return static_cast<unsigned>(value) % 100; };
  values[DateTimeLayout::kDay] = two(parts.day);
  values[DateTimeLayout::kMonth] = two(parts.month);
  values[DateTimeLayout::kYearLow] = two(parts.year);
  values[DateTimeLayout::kHour] = two(parts.hour);
  values[DateTimeLayout::kMinute] = two(parts.minute);
  values[DateTimeLayout::kSecond] = two(parts.second);
  values[DateTimeLayout::kYearHigh] = two(parts.year / 100);
}

}  // namespace layout_detail

// The layout's text for the parts of a valid date-time, as DateTimeToParts
// gives them.
void AppendFormattedDateTime(TextWriter* out, const DateParts& parts, const DateTimeLayout& layout);

// The same for a layout known at compile time, at a cursor: its text and
// places are constants, so its kLayout.length bytes are written with fixed
// moves. Gives the cursor behind them.
template <const DateTimeLayout& kLayout>
char* LayOutAt(char* at, const DateParts& parts) {
  unsigned values[DateTimeLayout::kCount];
  layout_detail::PlaceValues(parts, values);
  std::memcpy(at, kLayout.text, kLayout.length);
  [&]<size_t... kPlace>(std::index_sequence<kPlace...>) {
    (std::memcpy(at + kLayout.places[kPlace].offset,
                 layout_detail::kPairs[values[kLayout.places[kPlace].digits]].data(), 2),
     ...);
  }(std::make_index_sequence<kLayout.place_count>());
  return at + kLayout.length;
}

// The whole seconds of a span that can be shown: valid, finite and of less
// than 9.2e18 seconds, rounded half away from zero; false for any other.
bool SpanSeconds(const KalvenorDateTimeSpan& span, int64_t* seconds);

// The hours after the whole days, the minutes and the seconds of a span's
// magnitude of whole seconds, in `parts`.
inline void SpanParts(uint64_t magnitude, DateParts* parts) {
  parts->hour = static_cast<int>(magnitude / 3600 % 24);
  parts->minute = static_cast<int>(magnitude / 60 % 60);
  parts->second = static_cast<int>(magnitude % 60);
}

// The magnitude of a span's whole seconds (below 9.2e18 in size, so that
// of a negative one is exact).
inline uint64_t Magnitude(int64_t seconds) {
  return seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
}

// A span of whole seconds in a span pattern's layout known at compile time
// that holds the whole pattern (so it has no %D), with the "-" of a
// negative one: at most 1 + kLayout.length bytes at a cursor.
template <const DateTimeLayout& kLayout>
char* LayOutSpanAt(char* at, int64_t seconds) {
  DateParts parts;
  SpanParts(Magnitude(seconds), &parts);
  *at = '-';
  at += seconds < 0 ? 1 : 0;
  return LayOutAt<kLayout>(at, parts);
}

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
