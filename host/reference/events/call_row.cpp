/*
 * Formats an amount through a fixed stack buffer; an empty string means the text did not fit.
 */
#include "host/reference/events/call_row.h"

#include <charconv>

namespace kalvenor::host {

std::string FormatAmount(double amount) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, amount);
  if (ec != std::errc()) return std::string();
  return std::string(text, end);
}

}  // namespace kalvenor::host
