#include "call_records/call_description.h"

#include <cmath>

#include "call_records/messages.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

// A number is usable when the text the host receives, up to its first NUL
// byte, is not empty; it is shown between quotes as it stands.
bool AppendNumber(std::string* out, std::string_view label, std::string_view number) {
  out->append(label);
  if (number.empty() || number[0] == '\0') {
    out->append(messages::kUnusable);
    return false;
  }
  out->append(messages::kQuote).append(number).append(messages::kQuote);
  return true;
}

// Writes hours, minutes and seconds as HH:MM:SS (eight characters).
char* PutClock(char* at, const platform::DateParts& parts) {
  at = platform::PutTwoDigits(at, parts.hour);
  *at++ = messages::kTimeSeparator;
  at = platform::PutTwoDigits(at, parts.minute);
  *at++ = messages::kTimeSeparator;
  return platform::PutTwoDigits(at, parts.second);
}

// A valid date-time that DateTimeToParts reads shows as its parts; any
// other valid one shows as nothing.
bool AppendDateTime(std::string* out, std::string_view label, const KalvenorDateTime& value) {
  out->append(label);
  if (value.nStatus != KALVENOR_STATUS_VALID) {
    out->append(messages::kUnusable);
    return false;
  }
  platform::DateParts parts;
  if (!platform::DateTimeToParts(value, &parts)) return true;
  char text[19];  // dd.mm.yyyy HH:MM:SS
  char* at = platform::PutTwoDigits(text, parts.day);
  *at++ = messages::kDateSeparator;
  at = platform::PutTwoDigits(at, parts.month);
  *at++ = messages::kDateSeparator;
  at = platform::PutTwoDigits(platform::PutTwoDigits(at, parts.year / 100), parts.year);
  *at++ = messages::kDateTimeSeparator;
  at = PutClock(at, parts);
  out->append(text, static_cast<size_t>(at - text));
  return true;
}

// A valid span that SpanClock cannot show shows as nothing.
bool AppendDuration(std::string* out, const KalvenorDateTimeSpan& span) {
  out->append(messages::kDurationLabel);
  if (span.nStatus != KALVENOR_STATUS_VALID) {
    out->append(messages::kUnusable);
    return false;
  }
  bool negative = false;
  platform::DateParts parts;
  if (!platform::SpanClock(span, &negative, &parts)) return true;
  char text[9];  // -HH:MM:SS
  char* at = text;
  if (negative) *at++ = messages::kNegativeSign;
  at = PutClock(at, parts);
  out->append(text, static_cast<size_t>(at - text));
  return true;
}

}  // namespace

bool DescribeCall(const ParsedCall& call, std::string_view decimal_point, std::string* description) {
  description->clear();
  bool valid = AppendNumber(description, messages::kNumberLabel, call.number);
  valid = AppendNumber(description, messages::kCalledLabel, call.called) && valid;
  valid = AppendDateTime(description, messages::kStartLabel, call.start) && valid;
  AppendDateTime(description, messages::kEndLabel, call.end);  // the end never decides

  valid = AppendDuration(description, call.duration) && valid;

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
