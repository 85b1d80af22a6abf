#include "call_records/call_description.h"

#include <cmath>

#include "call_records/messages.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

// A number is usable when the text the host receives, up to its first NUL
// byte, is not empty; it is shown between quotes as it stands.
bool AppendNumber(std::string* out, const char* label, std::string_view number) {
  out->append(label);
  if (number.empty() || number[0] == '\0') {
    out->append(messages::kUnusable);
    return false;
  }
  out->append(messages::kQuote).append(number).append(messages::kQuote);
  return true;
}

bool AppendDateTime(std::string* out, const char* label, const KalvenorDateTime& value) {
  out->append(label);
  if (value.nStatus != KALVENOR_STATUS_VALID) {
    out->append(messages::kUnusable);
    return false;
  }
  platform::AppendDateTime(out, value, messages::kDateTimeFormat);
  return true;
}

}  // namespace

bool DescribeCall(const ParsedCall& call, std::string_view decimal_point, std::string* description) {
  description->clear();
  bool valid = AppendNumber(description, messages::kNumberLabel, call.number);
  valid = AppendNumber(description, messages::kCalledLabel, call.called) && valid;
  valid = AppendDateTime(description, messages::kStartLabel, call.start) && valid;
  AppendDateTime(description, messages::kEndLabel, call.end);  // the end never decides

  description->append(messages::kDurationLabel);
  if (call.duration.nStatus == KALVENOR_STATUS_VALID) {
    platform::AppendSpan(description, call.duration, messages::kDurationFormat);
  } else {
    description->append(messages::kUnusable);
    valid = false;
  }

  description->append(messages::kAmountLabel);
  if (std::isfinite(call.amount) && !(call.amount < 0.0)) {
    platform::AppendFormattedAmount(description, call.amount, decimal_point);
  } else {
    description->append(messages::kUnusable);
    valid = false;
  }
  return valid;
}

}  // namespace kalvenor
