// The values that one AOC line yields.
#ifndef KALVENOR_CALL_RECORDS_PARSED_CALL_H_
#define KALVENOR_CALL_RECORDS_PARSED_CALL_H_

#include <cstdint>
#include <string_view>

#include "kalvenor.h"
#include "platform/date_time.h"

namespace kalvenor {

// A field the line does not reach keeps its starting value. The texts are
// views of the line's own bytes, which outlive the call's handling.
struct ParsedCall {
  KalvenorDateTime start = platform::NullDateTime();
  KalvenorDateTime end = platform::NullDateTime();
  // The numbers that a valid start or end was built from: what
  // DateTimeToParts reads back from it, so that its description need not
  // work them out again.
  platform::DateParts start_parts;
  platform::DateParts end_parts;
  // The start and end fields when they are the usual all-digit text, whose
  // digits are the parts' (empty otherwise).
  std::string_view start_digits;
  std::string_view end_digits;
  // The day number of a valid start (platform::DateTimeFromParts).
  int64_t start_day = 0;
  std::string_view called;
  std::string_view number;
  KalvenorDateTimeSpan duration = platform::NullSpan();
  // The whole seconds of a valid duration, as its text shows them.
  int64_t duration_seconds = 0;
  double amount = 0.0;
};

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_PARSED_CALL_H_
