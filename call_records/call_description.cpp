#include "call_records/call_description.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "call_records/field_map.h"
#include "call_records/messages.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

// The description's patterns, worked out at compile time.
constexpr platform::DateTimeLayout kDateTimeLayout =
    platform::CompileDateTimePattern(messages::kDateTimeFormat);
static_assert(kDateTimeLayout.consumed == std::size(messages::kDateTimeFormat) - 1,
              "the date-time pattern fits one layout");
constexpr platform::DateTimeLayout kDurationLayout =
    platform::CompileSpanPattern(messages::kDurationFormat);
static_assert(kDurationLayout.consumed == std::size(messages::kDurationFormat) - 1,
              "the duration pattern fits one layout");

// What a description is made of. A valid start or end shows its parts, or
// nothing where it has none (a value outside the calendar's years); a valid
// duration likewise shows its seconds or nothing.
struct Pieces {
  const KalvenorDateTime& start;
  const platform::DateParts* start_parts;
  std::string_view start_digits;  // the usual text it was read from, or empty
  const KalvenorDateTime& end;
  const platform::DateParts* end_parts;
  std::string_view end_digits;
  const KalvenorDateTimeSpan& duration;
  const int64_t* duration_seconds;
  std::string_view number;
  std::string_view called;
  double amount;
};

// The most that a label and its value can take, the texts' own bytes and
// a printf amount aside.
template <size_t kLabelSize>
constexpr size_t Most(const char (&)[kLabelSize], size_t value) {
  return kLabelSize - 1 + std::max(value, std::size(messages::kUnusable) - 1);
}
constexpr size_t kMostFixed =
    Most(messages::kNumberLabel, 2 * (std::size(messages::kQuote) - 1)) +
    Most(messages::kCalledLabel, 2 * (std::size(messages::kQuote) - 1)) +
    Most(messages::kStartLabel, kDateTimeLayout.length) + Most(messages::kEndLabel, kDateTimeLayout.length) +
    Most(messages::kDurationLabel, 1 + kDurationLayout.length) +
    Most(messages::kAmountLabel, platform::kMostCentsDigits);

// A number is usable when the text the host receives, up to its first NUL
// byte, is not empty.
template <size_t kLabelSize>
char* PutText(char* at, const char (&label)[kLabelSize], std::string_view text, bool* valid) {
  at = platform::PutAt(at, label);
  if (platform::UpToNul(text).empty()) {
    *valid = false;
    return platform::PutAt(at, messages::kUnusable);
  }
  at = platform::PutAt(at, messages::kQuote);
  at = platform::PutAt(at, text);
  return platform::PutAt(at, messages::kQuote);
}

// Where each two-digit place of the date-time layout finds its digits in
// the usual date-time text.
constexpr size_t DigitsOf(platform::DateTimeLayout::Digits digits) {
  static_assert(kYear.length == 4 && kMonth.length == 2 && kDay.length == 2 && kHour.length == 2 &&
                kMinute.length == 2 && kSecond.length == 2);
  switch (digits) {
    case platform::DateTimeLayout::kDay: return static_cast<size_t>(kDay.position);
    case platform::DateTimeLayout::kMonth: return static_cast<size_t>(kMonth.position);
    case platform::DateTimeLayout::kYearHigh: return static_cast<size_t>(kYear.position);
    case platform::DateTimeLayout::kYearLow: return static_cast<size_t>(kYear.position + 2);
    case platform::DateTimeLayout::kHour: return static_cast<size_t>(kHour.position);
    case platform::DateTimeLayout::kMinute: return static_cast<size_t>(kMinute.position);
    case platform::DateTimeLayout::kSecond: return static_cast<size_t>(kSecond.position);
    case platform::DateTimeLayout::kCount: break;
  }
  return 0;
}

// The date-time layout filled from a usual text: its digits are the parts'
// two-digit values, so they are copied into their places as they stand.
char* LayOutDigitsAt(char* at, std::string_view digits) {
  std::memcpy(at, kDateTimeLayout.text, kDateTimeLayout.length);
  [&]<size_t... kPlace>(std::index_sequence<kPlace...>) {
    (std::memcpy(at + kDateTimeLayout.places[kPlace].offset,
                 digits.data() + DigitsOf(kDateTimeLayout.places[kPlace].digits), 2),
     ...);
  }(std::make_index_sequence<kDateTimeLayout.place_count>());
  return at + kDateTimeLayout.length;
}

// Writes a date-time piece; `usable` tells whether the value was.
template <size_t kLabelSize>
char* PutDateTime(char* at, const char (&label)[kLabelSize], const KalvenorDateTime& value,
                  const platform::DateParts* parts, std::string_view digits, bool* usable) {
  at = platform::PutAt(at, label);
  *usable = value.nStatus == KALVENOR_STATUS_VALID;
  if (!*usable) return platform::PutAt(at, messages::kUnusable);
  if (!digits.empty()) return LayOutDigitsAt(at, digits);
  return parts != nullptr ? platform::LayOutAt<kDateTimeLayout>(at, *parts) : at;
}

bool Describe(platform::TextWriter* writer, const Pieces& call, std::string_view decimal_point) {
  const bool amount_usable = std::isfinite(call.amount) && !(call.amount < 0.0);
  // The same text as printf's where it can be had without a round trip
  // through printf.
  uint64_t cents = 0;
  const bool cents_known = amount_usable && platform::TwoDecimalCents(call.amount, &cents);

  // All but a printf amount is written at one cursor, into room taken once.
  char* const begin =
      writer->Room(kMostFixed + call.number.size() + call.called.size() + decimal_point.size());
  char* at = begin;
  bool valid = true;
  at = PutText(at, messages::kNumberLabel, call.number, &valid);
  at = PutText(at, messages::kCalledLabel, call.called, &valid);
  bool usable = true;
  at = PutDateTime(at, messages::kStartLabel, call.start, call.start_parts, call.start_digits, &usable);
  if (!usable) valid = false;
  // The end never decides.
  at = PutDateTime(at, messages::kEndLabel, call.end, call.end_parts, call.end_digits, &usable);

  at = platform::PutAt(at, messages::kDurationLabel);
  if (call.duration.nStatus != KALVENOR_STATUS_VALID) {
    at = platform::PutAt(at, messages::kUnusable);
    valid = false;
  } else if (call.duration_seconds != nullptr) {
    at = platform::LayOutSpanAt<kDurationLayout>(at, *call.duration_seconds);
  }

  at = platform::PutAt(at, messages::kAmountLabel);
  if (!amount_usable) {
    at = platform::PutAt(at, messages::kUnusable);
    valid = false;
  } else if (cents_known) {
    at = platform::PutCentsAt(at, cents, decimal_point);
  }
  writer->Advance(static_cast<size_t>(at - begin));
  if (amount_usable && !cents_known) {
    writer->Put(platform::TrimLeft(platform::Format(messages::kAmountFormat, call.amount)));
  }
  return valid;
}

}  // namespace

bool DescribeCall(std::string& description, KalvenorDateTime start, KalvenorDateTime end,
                  KalvenorDateTimeSpan duration, std::string_view number, std::string_view called,
                  double amount) {
  // The parts that each value shows, worked out from the value.
  platform::DateParts start_parts;
  platform::DateParts end_parts;
  int64_t duration_seconds = 0;
  const Pieces pieces{start,
                      platform::DateTimeToParts(start, &start_parts) ? &start_parts : nullptr,
                      {},
                      end,
                      platform::DateTimeToParts(end, &end_parts) ? &end_parts : nullptr,
                      {},
                      duration,
                      platform::SpanSeconds(duration, &duration_seconds) ? &duration_seconds : nullptr,
                      number,
                      called,
                      amount};
  description.clear();
  // Describe takes the room for all but a printf amount in one step.
  platform::TextWriter writer(&description);
  const bool valid = Describe(&writer, pieces, platform::LocaleDecimalPoint());
  writer.Finish();
  return valid;
}

bool DescribeCall(platform::TextWriter* description, const ParsedCall& call,
                  std::string_view decimal_point) {
  // A valid start or end was built from its parts, and a valid duration
  // from its seconds, which read back unchanged.
  const Pieces pieces{call.start,       &call.start_parts, call.start_digits, call.end,
                      &call.end_parts,  call.end_digits,   call.duration,     &call.duration_seconds,
                      call.number,      call.called,       call.amount};
  return Describe(description, pieces, decimal_point);
}

}  // namespace kalvenor
