// kalvenor-host as a Windows service. "--install-service NAME [options]"
// registers the host with the service manager to run with those options
// (automatic start, as LocalSystem, restarted after a failure);
// "--remove-service NAME" stops and removes it; "--service NAME [options]"
// is what the service manager starts (host/collector/service/windows_service_runner.h).
#ifndef KALVENOR_HOST_PROGRAM_WINDOWS_SERVICE_H_
#define KALVENOR_HOST_PROGRAM_WINDOWS_SERVICE_H_

#include <string>
#include <vector>

#include "host/collector/service/windows_service_runner.h"

namespace kalvenor::host {

// When args begin with --install-service, --remove-service or --service,
// does that and sets *status (0, or 2 with a message on standard error or
// in the event log); otherwise returns false and the host runs as usual.
bool RunServiceCommand(const std::vector<std::string>& args, HostMain host_main, int* status);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_PROGRAM_WINDOWS_SERVICE_H_
