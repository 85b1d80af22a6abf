// The values that one AOC line yields.
#ifndef KALVENOR_CALL_RECORDS_PARSED_CALL_H_
#define KALVENOR_CALL_RECORDS_PARSED_CALL_H_

#include <string_view>

#include "kalvenor.h"
#include "platform/date_time.h"

namespace kalvenor {

// A field the line does not reach keeps its starting value. The texts are
// views of the line's own bytes, which outlive the call's handling.
struct ParsedCall {
  KalvenorDateTime start = platform::NullDateTime();
  KalvenorDateTime end = platform::NullDateTime();
  std::string_view called;
  std::string_view number;
  KalvenorDateTimeSpan duration = platform::NullSpan();
  double amount = 0.0;
};

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_PARSED_CALL_H_
