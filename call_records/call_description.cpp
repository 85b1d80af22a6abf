#include "call_records/call_description.h"

#include <cmath>
#include <cstdint>
#include <iterator>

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
  const KalvenorDateTime& end;
  const platform::DateParts* end_parts;
  const KalvenorDateTimeSpan& duration;
  const int64_t* duration_seconds;
  std::string_view number;
  std::string_view called;
  double amount;
};

template <size_t kLabelSize>
void AppendText(platform::TextWriter* description, const char (&label)[kLabelSize], std::string_view text,
                bool* valid) {
  description->Put(label);
  if (text.empty()) {
    description->Put(messages::kUnusable);
    *valid = false;
    return;
  }
  description->Put(messages::kQuote);
  description->Put(text);
  description->Put(messages::kQuote);
}

// Appends a date-time piece; returns whether the value was usable.
template <size_t kLabelSize>
bool AppendDateTime(platform::TextWriter* description, const char (&label)[kLabelSize],
                    const KalvenorDateTime& value, const platform::DateParts* parts) {
  description->Put(label);
  if (value.nStatus != KALVENOR_STATUS_VALID) {
    description->Put(messages::kUnusable);
    return false;
  }
  if (parts != nullptr) platform::AppendLaidOut<kDateTimeLayout>(description, *parts);
  return true;
}

bool Describe(platform::TextWriter* writer, const Pieces& call, std::string_view decimal_point) {
  bool valid = true;
  AppendText(writer, messages::kNumberLabel, call.number, &valid);
  AppendText(writer, messages::kCalledLabel, call.called, &valid);
  if (!AppendDateTime(writer, messages::kStartLabel, call.start, call.start_parts)) valid = false;
  AppendDateTime(writer, messages::kEndLabel, call.end, call.end_parts);  // the end never decides

  writer->Put(messages::kDurationLabel);
  if (call.duration.nStatus == KALVENOR_STATUS_VALID) {
    if (call.duration_seconds != nullptr) {
      platform::AppendLaidOutSpan<kDurationLayout>(writer, *call.duration_seconds);
    }
  } else {
    writer->Put(messages::kUnusable);
    valid = false;
  }

  writer->Put(messages::kAmountLabel);
  if (std::isfinite(call.amount) && !(call.amount < 0.0)) {
    // The same text without a round trip through printf where possible.
    if (!platform::AppendTwoDecimals(writer, call.amount, decimal_point)) {
      writer->Put(platform::TrimLeft(platform::Format(messages::kAmountFormat, call.amount)));
    }
  } else {
    writer->Put(messages::kUnusable);
    valid = false;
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
                      end,
                      platform::DateTimeToParts(end, &end_parts) ? &end_parts : nullptr,
                      duration,
                      platform::SpanSeconds(duration, &duration_seconds) ? &duration_seconds : nullptr,
                      number,
                      called,
                      amount};
  description.clear();
  // Room for the labels, two date-times, the duration and a usual amount,
  // so that the text grows at most once instead of piece by piece.
  constexpr size_t kFixedPart = 128;
  description.reserve(kFixedPart + number.size() + called.size());
  platform::TextWriter writer(&description);
  const bool valid = Describe(&writer, pieces, platform::LocaleDecimalPoint());
  writer.Finish();
  return valid;
}

bool DescribeCall(platform::TextWriter* description, const ParsedCall& call,
                  std::string_view decimal_point) {
  // A valid start or end was built from its parts, and a valid duration
  // from its seconds, which read back unchanged.
  const Pieces pieces{call.start,    &call.start_parts,     call.end,    &call.end_parts,
                      call.duration, &call.duration_seconds, call.number, call.called,
                      call.amount};
  return Describe(description, pieces, decimal_point);
}

}  // namespace kalvenor
