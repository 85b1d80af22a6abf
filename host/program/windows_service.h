// kalvenor-host as a Windows service. "--install-service NAME [options]"
// registers the host with the service manager to run with those options
// (automatic start, as LocalSystem, restarted after a failure);
// "--remove-service NAME" stops and removes it. The service manager starts
// "kalvenor-host.exe --service NAME [options]"; a stop or shutdown request
// then ends the host as Ctrl+C does, and its start, its stop and a fatal
// error go to the Windows event log (source NAME).
#ifndef KALVENOR_HOST_WINDOWS_SERVICE_H_
#define KALVENOR_HOST_WINDOWS_SERVICE_H_

#include <string>
#include <vector>

namespace kalvenor::host {

// The host's ordinary run with its options (the arguments after the
// program name); returns its exit status.
using HostMain = int (*)(const std::vector<std::string>& args);

// When args begin with --install-service, --remove-service or --service,
// does that and sets *status (0, or 2 with a message on standard error or
// in the event log); otherwise returns false and the host runs as usual.
bool RunServiceCommand(const std::vector<std::string>& args, HostMain host_main, int* status);

// True while the host runs under the service manager.
bool RunningAsService();

// Reports the service running, and logs its start.
void ServiceReady();
// Reports that the service stops.
void ServiceStopping();
// Logs an error that ends the service.
void ServiceFatal(const std::string& message);


}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_WINDOWS_SERVICE_H_
