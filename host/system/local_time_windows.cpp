// FormatLocalTime (host/log/date_stamp.h) with the Windows C runtime's
// localtime_s, which converts with the system's time zone settings.
#include <ctime>

#include "host/log/date_stamp.h"

namespace kalvenor::host {

std::string FormatLocalTime(std::time_t moment) {
  std::tm parts{};
  if (localtime_s(&parts, &moment) != 0) return kInvalidTimeStamp;
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) return kInvalidTimeStamp;
  return text;
}

}  // namespace kalvenor::host
