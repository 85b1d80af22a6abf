// The text of a Windows error code, for the Windows files of the host.
#ifndef KALVENOR_HOST_SYSTEM_WINDOWS_ERROR_H_
#define KALVENOR_HOST_SYSTEM_WINDOWS_ERROR_H_

#include <string>

namespace kalvenor::host {

// The system's message for a GetLastError code, in English where the system
// has it, followed by "(error N)", e.g. "The system cannot find the file
// specified. (error 2)".
std::string WindowsErrorText(unsigned long code);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SYSTEM_WINDOWS_ERROR_H_
