// FormatLocalTime (host/log/date_stamp.h) with POSIX localtime_r.
#include <ctime>

#include "host/log/date_stamp.h"

namespace kalvenor::host {

std::string FormatLocalTime(std::time_t moment) {
  std::tm parts{};
  if (localtime_r(&moment, &parts) == nullptr) return kInvalidTimeStamp;
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) return kInvalidTimeStamp;
  return text;
}

}  // namespace kalvenor::host
