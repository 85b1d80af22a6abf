#include "call_records/call_description.h"

#include <cmath>

#include "call_records/messages.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kalvenor {
namespace {

using messages::DescriptionPiece;

// A number is usable when the text the host receives, up to its first NUL
// byte, is not empty.
bool NumberUsable(std::string_view number) { return !number.empty() && number[0] != '\0'; }

// A null or an invalid value is unusable.
bool StatusUsable(int32_t status) { return status == KALVENOR_STATUS_VALID; }

// Each piece appends its text and returns whether its value is usable.

// A usable number shows between quotes as it stands.
bool AppendNumber(std::string* out, const DescriptionPiece& piece, std::string_view number) {
  if (!NumberUsable(number)) {
    out->append(piece.unusable);
    return false;
  }
  out->append(piece.before).append(number).push_back(messages::kClosingQuote);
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

// A valid date-time shows as the parts it was read from.
bool AppendDateTime(std::string* out, const DescriptionPiece& piece, const DateTimeField& field) {
  if (!StatusUsable(field.value.nStatus)) {
    out->append(piece.unusable);
    return false;
  }
  const platform::DateParts& parts = field.parts;
  char text[19];  // dd.mm.yyyy HH:MM:SS
  char* at = platform::PutTwoDigits(text, parts.day);
  *at++ = messages::kDateSeparator;
  at = platform::PutTwoDigits(at, parts.month);
  *at++ = messages::kDateSeparator;
  at = platform::PutTwoDigits(platform::PutTwoDigits(at, parts.year / 100), parts.year);
  *at++ = messages::kDateTimeSeparator;
  at = PutClock(at, parts);
  out->append(piece.before).append(text, static_cast<size_t>(at - text));
  return true;
}

// A valid span that SpanClock cannot show shows as nothing.
bool AppendDuration(std::string* out, const DescriptionPiece& piece, const KalvenorDateTimeSpan& span) {
  if (!StatusUsable(span.nStatus)) {
    out->append(piece.unusable);
    return false;
  }
  out->append(piece.before);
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

// An amount is usable when it is a finite number from 0 on.
bool AppendAmount(std::string* out, const DescriptionPiece& piece, double amount, std::string_view decimal_point) {
  if (!std::isfinite(amount) || amount < 0.0) {
    out->append(piece.unusable);
    return false;
  }
  out->append(piece.before);
  platform::AppendFormattedAmount(out, amount, decimal_point);
  return true;
}

}  // namespace

bool DescribeCall(const ParsedCall& call, std::string_view decimal_point, std::string* description) {
  description->clear();
  bool valid = AppendNumber(description, messages::kNumberPiece, call.number);
  valid = AppendNumber(description, messages::kCalledPiece, call.called) && valid;
  valid = AppendDateTime(description, messages::kStartPiece, call.start) && valid;
  AppendDateTime(description, messages::kEndPiece, call.end);  // the end never decides
  valid = AppendDuration(description, messages::kDurationPiece, call.duration) && valid;
  valid = AppendAmount(description, messages::kAmountPiece, call.amount, decimal_point) && valid;
  return valid;
}

}  // namespace kalvenor
