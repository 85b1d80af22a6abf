// The system's local time of a moment of its clock, with its own time zone
// settings: localtime_r on POSIX (local_time_posix.cpp), the C runtime's
// localtime_s on Windows (local_time_windows.cpp).
#ifndef KALVENOR_HOST_SYSTEM_LOCAL_TIME_H_
#define KALVENOR_HOST_SYSTEM_LOCAL_TIME_H_

#include <ctime>

namespace kalvenor::host {

// False when the system cannot convert the moment.
bool ToLocalTime(std::time_t moment, std::tm* parts);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SYSTEM_LOCAL_TIME_H_
