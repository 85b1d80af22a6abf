// The check of a parsed call and its one-line description.
#ifndef KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
#define KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_

#include <string>
#include <string_view>

#include "kalvenor.h"
#include "platform/date_time.h"

namespace kalvenor {

// Replaces `description` with the call's six pieces (number, called number,
// start, end, duration, amount) and returns true when the call is valid. An
// unusable end shows as "???" but never makes the call invalid; an amount
// that is below 0 or not a finite number does.
//
// `start_parts` and `end_parts`, when given, are the parts that a valid
// start and end were built from with DateTimeFromParts (they read back
// unchanged), so that they are not worked out again from the values. The
// first `keep` bytes of `description` (it must hold that many) stay, and
// the description follows them.
bool DescribeCall(std::string& description, KalvenorDateTime start, KalvenorDateTime end,
                  KalvenorDateTimeSpan duration, std::string_view number, std::string_view called,
                  double amount, const platform::DateParts* start_parts = nullptr,
                  const platform::DateParts* end_parts = nullptr, size_t keep = 0);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_CALL_DESCRIPTION_H_
