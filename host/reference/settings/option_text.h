// Checks on the text of an option: a whole number (an option's value or a
// URL's port) and control characters.
#ifndef KALVENOR_HOST_SETTINGS_OPTION_TEXT_H_
#define KALVENOR_HOST_SETTINGS_OPTION_TEXT_H_

#include <string_view>

namespace kalvenor::host {

// Decimal digits (a leading "-" for a negative number), nothing else, from
// min to max; false otherwise, and *out untouched.
bool ParseWholeNumber(std::string_view text, long min, long max, int* out);

// Whether the text holds a byte below 0x20 or DEL.
bool HasControlCharacter(std::string_view text);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SETTINGS_OPTION_TEXT_H_
