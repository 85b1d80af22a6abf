// The check of a parsed call and its one-line description.
#ifndef KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
#define KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_

#include <string>
#include <string_view>

#include "kalvenor.h"

namespace kalvenor {

// Replaces `description` with the call's six pieces (number, called number,
// start, end, duration, amount) and returns true when the call is valid. An
// unusable end shows as "???" but never makes the call invalid; an amount
// that is below 0 or not a finite number does.
bool DescribeCall(std::string& description, KalvenorDateTime start, KalvenorDateTime end,
                  KalvenorDateTimeSpan duration, std::string_view number, std::string_view called,
                  double amount);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
