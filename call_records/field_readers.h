// Reading the values of an AOC line's fields.
#ifndef KALVENOR_CALL_RECORDS_FIELD_READERS_H_
#define KALVENOR_CALL_RECORDS_FIELD_READERS_H_

#include <string_view>

#include "call_records/parsed_call.h"
#include "kalvenor.h"

namespace kalvenor {

// A date-time text: year, month, day, hour, minute and second at fixed
// positions, each read like atoi; the value is invalid when they form no
// date and time.
DateTimeField ReadDateTimeText(std::string_view field);

// A duration text: minutes, or minutes ":" seconds around the first colon,
// each read like atoi. Always a valid span.
KalvenorDateTimeSpan ReadDurationText(std::string_view field);

// The locale probe: whether "%10.2f" of 0.5 under the locale whose decimal
// point is `decimal_point` (platform::LocaleDecimalPoint) holds a comma.
bool DecimalCommaInUse(std::string_view decimal_point);

// An amount text: "." and "," exchanged (with "#" as the temporary mark)
// by the decimal-comma or the decimal-point rule, then read like atof with
// the locale's decimal `separator` (platform::SeparatorOf), the words
// "inf", "infinity" and "nan" included (they give a number that is not
// finite).
double ReadAmountText(std::string_view field, bool decimal_comma, std::string_view separator);

}  // namespace kalvenor

#endif  // KALVENOR_CALL_RECORDS_FIELD_READERS_H_
