// Reads a date-time value back into its calendar parts, for tests that
// check the values the driver hands over (the driver itself only builds
// values from parts).
#ifndef KALVENOR_TESTS_SUPPORT_DATE_TIME_READER_H_
#define KALVENOR_TESTS_SUPPORT_DATE_TIME_READER_H_

#include "kalvenor.h"
#include "platform/types/date_time.h"

namespace kalvenor::testing {

// The parts of a valid date-time, rounded to the second. False when the
// value is not valid or lies outside years 100 to 9999.
bool DateTimeToParts(const KalvenorDateTime& value, platform::DateParts* parts);

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_DATE_TIME_READER_H_
