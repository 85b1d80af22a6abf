// The values that one AOC line yields.
#ifndef KALVENOR_CALL_RECORDS_PARSED_CALL_H_
#define KALVENOR_CALL_RECORDS_PARSED_CALL_H_

#include <string>

#include "kalvenor.h"
#include "platform/date_time.h"

namespace kalvenor {

// A field the line does not reach keeps its starting value.
struct ParsedCall {
  KalvenorDateTime start = platform::NullDateTime();
  KalvenorDateTime end = platform::NullDateTime();
  // The numbers that a valid start or end was built from, so that its
  // description need not work them out again.
  platform::DateParts start_parts;
  platform::DateParts end_parts;
  std::string called;
  std::string number;
  KalvenorDateTimeSpan duration = platform::NullSpan();
  double amount = 0.0;
};

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_PARSED_CALL_H_
