#include "call_records/call_description.h"

#include <cmath>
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
  platform::DateParts read_back;
  if (parts == nullptr) {
    if (!platform::DateTimeToParts(value, &read_back)) return true;  // shows nothing, as Format does
    parts = &read_back;
  }
  platform::AppendLaidOut<kDateTimeLayout>(description, *parts);
  return true;
}

}  // namespace

bool DescribeCall(std::string& description, KalvenorDateTime start, KalvenorDateTime end,
                  KalvenorDateTimeSpan duration, std::string_view number, std::string_view called,
                  double amount, const platform::DateParts* start_parts,
                  const platform::DateParts* end_parts, size_t keep) {
  bool valid = true;
  description.resize(keep);
  // Room for the labels, two date-times, the duration and a usual amount,
  // so that the text grows at most once instead of piece by piece.
  constexpr size_t kFixedPart = 128;
  description.reserve(keep + kFixedPart + number.size() + called.size());
  platform::TextWriter writer(&description);
  AppendText(&writer, messages::kNumberLabel, number, &valid);
  AppendText(&writer, messages::kCalledLabel, called, &valid);
  if (!AppendDateTime(&writer, messages::kStartLabel, start, start_parts)) valid = false;
  AppendDateTime(&writer, messages::kEndLabel, end, end_parts);  // the end never decides

  writer.Put(messages::kDurationLabel);
  if (duration.nStatus == KALVENOR_STATUS_VALID) {
    platform::AppendLaidOutSpan<kDurationLayout>(&writer, duration);
  } else {
    writer.Put(messages::kUnusable);
    valid = false;
  }

  writer.Put(messages::kAmountLabel);
  if (std::isfinite(amount) && !(amount < 0.0)) {
    // The same text without a round trip through printf where possible.
    if (!platform::AppendTwoDecimals(&writer, amount)) {
      writer.Put(platform::TrimLeft(platform::Format(messages::kAmountFormat, amount)));
    }
  } else {
    writer.Put(messages::kUnusable);
    valid = false;
  }
  writer.Finish();
  return valid;
}

}  // namespace kalvenor
