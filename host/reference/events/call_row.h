// One delivered call as the host stores it: texts in UTF-8, the start as
// "YYYY-MM-DD HH:MM:SS", the duration in whole seconds.
#ifndef KALVENOR_HOST_CALL_ROW_H_
#define KALVENOR_HOST_CALL_ROW_H_

#include <cstdint>
#include <string>

namespace kalvenor::host {

struct CallRow {
  std::string start;
  int64_t duration_seconds = 0;
  std::string number;
  std::string called;
  double amount = 0.0;
};

// The amount in the shortest form that reads back to the same double, with
// a decimal point whatever the locale ("12.5", "0", "inf", "nan").
std::string FormatAmount(double amount);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_ROW_H_
