// The one-line description of a parsed call, with the check's verdict.
#ifndef KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
#define KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_

#include <string>
#include <string_view>

#include "call_records/parsed_call.h"

namespace kalvenor {

// Replaces `description` with the call's six pieces (number, called number,
// start, end, duration, amount), each shown by its value or, when CheckCall
// finds it unusable, as "???", and returns CheckCall's verdict. The amount is shown with
// `decimal_point`, the locale's (platform::LocaleDecimalPoint).
bool DescribeCall(const ParsedCall& call, std::string_view decimal_point, std::string* description);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
