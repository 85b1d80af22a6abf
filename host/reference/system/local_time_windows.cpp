/*
 * Reduces the C runtime's error code to a bool.
 */
#include "host/reference/system/local_time.h"

namespace kalvenor::host {

// Microsoft's localtime_s takes the result first, unlike C11's.
bool ToLocalTime(std::time_t moment, std::tm* parts) { return localtime_s(parts, &moment) == 0; }

}  // namespace kalvenor::host
