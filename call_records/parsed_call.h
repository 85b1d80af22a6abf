// The values that one AOC line yields.
#ifndef KALVENOR_CALL_RECORDS_PARSED_CALL_H_
#define KALVENOR_CALL_RECORDS_PARSED_CALL_H_

#include <string_view>

#include "kalvenor.h"
#include "platform/types/date_time.h"

namespace kalvenor {

// A date-time field as read: the value, and the parts that it was built
// from when it is valid. The parts are what reading the value back gives,
// so the description shows them and the start date is made from them.
struct DateTimeField {
  KalvenorDateTime value = platform::NullDateTime();
  platform::DateParts parts;
};

// A field the line does not reach keeps its starting value. The texts are
// views of the line's own bytes, which outlive the call's handling.
struct ParsedCall {
  DateTimeField start;
  DateTimeField end;
  std::string_view called;
  std::string_view number;
  KalvenorDateTimeSpan duration = platform::NullSpan();
  double amount = 0.0;
};

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_PARSED_CALL_H_
