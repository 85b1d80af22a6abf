// The check of a parsed call and its one-line description.
#ifndef KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
#define KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_

#include <string>
#include <string_view>

#include "call_records/parsed_call.h"
#include "kalvenor.h"
#include "platform/text_writer.h"

namespace kalvenor {

// Replaces `description` with the call's six pieces (number, called number,
// start, end, duration, amount) and returns true when the call is valid. An
// unusable end shows as "???" but never makes the call invalid; an amount
// that is below 0 or not a finite number does.
bool DescribeCall(std::string& description, KalvenorDateTime start, KalvenorDateTime end,
                  KalvenorDateTimeSpan duration, std::string_view number, std::string_view called,
                  double amount);

// The same for a call read from a line, whose start and end parts and
// duration seconds are known, written at the writer's cursor. The amount is
// shown with `decimal_point`, the locale's (platform::LocaleDecimalPoint).
bool DescribeCall(platform::TextWriter* description, const ParsedCall& call,
                  std::string_view decimal_point);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
