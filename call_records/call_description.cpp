#include "call_records/call_description.h"

#include <cmath>

#include "call_records/messages.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

void AppendText(std::string* description, const char* label, std::string_view text,
                bool* valid) {
  description->append(label);
  if (text.empty()) {
    description->append(messages::kUnusable);
    *valid = false;
    return;
  }
  description->append(messages::kQuote);
  description->append(text);
  description->append(messages::kQuote);
}

// Appends a date-time piece; returns whether the value was usable.
bool AppendDateTime(std::string* description, const char* label, const KalvenorDateTime& value) {
  description->append(label);
  if (value.nStatus != KALVENOR_STATUS_VALID) {
    description->append(messages::kUnusable);
    return false;
  }
  platform::AppendFormattedDateTime(description, value, messages::kDateTimeFormat);
  return true;
}

}  // namespace

bool DescribeCall(std::string& description, KalvenorDateTime start, KalvenorDateTime end,
                  KalvenorDateTimeSpan duration, std::string_view number, std::string_view called,
                  double amount) {
  bool valid = true;
  description.clear();
  // Room for the labels, two date-times, the duration and a usual amount,
  // so that the text is allocated once instead of growing piece by piece.
  constexpr size_t kFixedPart = 128;
  description.reserve(kFixedPart + number.size() + called.size());
  AppendText(&description, messages::kNumberLabel, number, &valid);
  AppendText(&description, messages::kCalledLabel, called, &valid);
  if (!AppendDateTime(&description, messages::kStartLabel, start)) valid = false;
  AppendDateTime(&description, messages::kEndLabel, end);  // the end never decides

  description.append(messages::kDurationLabel);
  if (duration.nStatus == KALVENOR_STATUS_VALID) {
    platform::AppendFormattedSpan(&description, duration, messages::kDurationFormat);
  } else {
    description.append(messages::kUnusable);
    valid = false;
  }

  description.append(messages::kAmountLabel);
  if (std::isfinite(amount) && !(amount < 0.0)) {
    // The same text without a round trip through printf where possible.
    if (!platform::AppendTwoDecimals(&description, amount)) {
      description.append(platform::TrimLeft(platform::Format(messages::kAmountFormat, amount)));
    }
  } else {
    description.append(messages::kUnusable);
    valid = false;
  }
  return valid;
}

}  // namespace kalvenor
