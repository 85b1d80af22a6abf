// Reading the values of an AOC line's fields.
#ifndef KALVENOR_CALL_RECORDS_FIELD_READERS_H_
#define KALVENOR_CALL_RECORDS_FIELD_READERS_H_

#include <cstdint>
#include <string_view>

#include "kalvenor.h"
#include "platform/date_time.h"

namespace kalvenor {

// A date-time text: year, month, day, hour, minute and second at fixed
// positions, each read like atoi; invalid when they form no date and time.
KalvenorDateTime ReadDateTimeText(std::string_view field);
// The same, also giving the six numbers read. When the value is valid they
// are exactly what DateTimeToParts reads back from it.
KalvenorDateTime ReadDateTimeText(std::string_view field, platform::DateParts* parts);
// Only the reading of the six numbers, for a caller that builds the value
// itself (platform::DateTimeFromParts); also gives the field itself in
// `digits` when it is the usual text, whose components are complete and all
// digits (so its digits are the numbers'), and an empty text otherwise.
void ReadDateTimeParts(std::string_view field, platform::DateParts* parts, std::string_view* digits);

// A duration text: minutes, or minutes ":" seconds around the first colon.
// Always a valid span. The second form also gives the span's whole seconds
// (what platform::SpanSeconds reads back from it).
KalvenorDateTimeSpan ReadDurationText(std::string_view field);
KalvenorDateTimeSpan ReadDurationText(std::string_view field, int64_t* seconds);

// Whether the current numeric locale writes 0.5 with a decimal comma; the
// second form answers for the locale's decimal separator read beforehand
// (platform::DecimalSeparator).
bool DecimalCommaInUse();
bool DecimalCommaInUse(std::string_view decimal_separator);

// An amount text: "." and "," exchanged (with "#" as the temporary mark),
// then read like atof under the current locale, the words "inf",
// "infinity" and "nan" included (they give a number that is not finite).
// The second form takes the locale's decimal separator read beforehand.
double ReadAmountText(std::string_view field, bool decimal_comma);
double ReadAmountText(std::string_view field, bool decimal_comma,
                      std::string_view decimal_separator);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_FIELD_READERS_H_
