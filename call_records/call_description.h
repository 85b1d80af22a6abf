// The check of a parsed call and its one-line description.
#ifndef KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
#define KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_

#include <string>
#include <string_view>

#include "call_records/parsed_call.h"

namespace kalvenor {

// Replaces `description` with the call's six pieces (number, called number,
// start, end, duration, amount) and returns true when the call is valid. An
// unusable end shows as "???" but never makes the call invalid; an amount
// that is below 0 or not a finite number does. The amount is shown with
// `decimal_point`, the locale's (platform::LocaleDecimalPoint).
bool DescribeCall(const ParsedCall& call, std::string_view decimal_point, std::string* description);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
