/*
 * Builds the one-line text of a call by checking it once and then letting a helper per kind of
 * value append its piece to the same string. Each helper picks between value and placeholder by
 * the flag it is handed, so text and returned verdict rest on the same check. The order of the
 * appends is the order of the pieces in the text.
 */
#include "call_records/call_description.h"

#include "call_records/call_check.h"
#include "call_records/messages.h"
#include "platform/types/date_time.h"
#include "platform/types/text.h"

namespace kalvenor {
namespace {

using messages::DescriptionPiece;

// Each piece appends its text: its value when the check found it usable,
// its unusable form otherwise.

// A usable number shows between quotes as it stands.
void AppendNumber(std::string* out, const DescriptionPiece& piece, bool usable, std::string_view number) {
  if (!usable) {
    out->append(piece.unusable);
    return;
  }
  // The whole view is appended, bytes behind a NUL included; FinishCall later cuts the description
  // at its first NUL, so the logged text then ends inside this piece.
  out->append(piece.before).append(number).push_back(messages::kClosingQuote);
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
void AppendDateTime(std::string* out, const DescriptionPiece& piece, bool usable, const DateTimeField& field) {
  // This test must precede any use of the parts: they are raw numbers from the line and can be out
  // of range when the status is not valid.
  if (!usable) {
    out->append(piece.unusable);
    return;
  }
  const platform::DateParts& parts = field.parts;
  // Exactly full with no room for a NUL: 10 for the date, 1 for the blank, 8 for the clock. The
  // append therefore passes a length.
  char text[19];  // dd.mm.yyyy HH:MM:SS
  char* at = platform::PutTwoDigits(text, parts.day);
  *at++ = messages::kDateSeparator;
  at = platform::PutTwoDigits(at, parts.month);
  *at++ = messages::kDateSeparator;
  // For 2024 the calls receive 20 and 2024; the second relies on PutTwoDigits writing just the
  // last two digits.
  at = platform::PutTwoDigits(platform::PutTwoDigits(at, parts.year / 100), parts.year);
  *at++ = messages::kDateTimeSeparator;
  at = PutClock(at, parts);
  out->append(piece.before).append(text, static_cast<size_t>(at - text));
}

// A valid span that SpanClock cannot show shows as nothing.
void AppendDuration(std::string* out, const DescriptionPiece& piece, bool usable, const KalvenorDateTimeSpan& span) {
  if (!usable) {
    out->append(piece.unusable);
    return;
  }
  out->append(piece.before);
  bool negative = false;
  platform::DateParts parts;
  // The lead-in text is already appended here, so the piece stays in the line with nothing behind
  // it, and the verdict is unaffected.
  if (!platform::SpanClock(span, &negative, &parts)) return;
  char text[9];  // -HH:MM:SS
  char* at = text;
  if (negative) *at++ = messages::kNegativeSign;
  at = PutClock(at, parts);
  out->append(text, static_cast<size_t>(at - text));
}

void AppendAmount(std::string* out, const DescriptionPiece& piece, bool usable, double amount,
                  std::string_view decimal_point) {
  if (!usable) {
    out->append(piece.unusable);
    return;
  }
  out->append(piece.before);
  platform::AppendFormattedAmount(out, amount, decimal_point);
}

}  // namespace

bool DescribeCall(const ParsedCall& call, std::string_view decimal_point, std::string* description) {
  const CallVerdict verdict = CheckCall(call);
  const auto usable = [&verdict](CallPiece piece) { return verdict.usable[static_cast<size_t>(piece)]; };
  // The helpers only append, so text left from an earlier use of the buffer has to go first.
  description->clear();
  AppendNumber(description, messages::kNumberPiece, usable(CallPiece::kNumber), call.number);
  AppendNumber(description, messages::kCalledPiece, usable(CallPiece::kCalled), call.called);
  AppendDateTime(description, messages::kStartPiece, usable(CallPiece::kStart), call.start);
  AppendDateTime(description, messages::kEndPiece, usable(CallPiece::kEnd), call.end);
  AppendDuration(description, messages::kDurationPiece, usable(CallPiece::kDuration), call.duration);
  AppendAmount(description, messages::kAmountPiece, usable(CallPiece::kAmount), call.amount, decimal_point);
  return verdict.valid;
}

}  // namespace kalvenor
