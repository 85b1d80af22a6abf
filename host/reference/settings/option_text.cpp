/*
 * Checks option text before it is used: std::from_chars reads the number, and a single condition
 * gathers the reasons to refuse it.
 */
#include "host/reference/settings/option_text.h"

#include <charconv>

namespace kalvenor::host {

bool ParseWholeNumber(std::string_view text, long min, long max, int* out) {
  long value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // For "80x" from_chars stops at the "x", so end differs from last; a number too large for long
  // shows in ec.
  if (text.empty() || ec != std::errc() || end != last || value < min || value > max) return false;
  *out = static_cast<int>(value);
  return true;
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Without the cast, a signed char would make UTF-8 bytes negative and so below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace kalvenor::host
