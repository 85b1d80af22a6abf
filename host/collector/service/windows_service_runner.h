// kalvenor-host run by the Windows service manager ("--service NAME
// [options]"): the host's ordinary run inside the service's main, a stop or
// shutdown request ending it as Ctrl+C does, and its start, its stop and a
// fatal error in the Windows event log (source NAME). Names and texts go to
// Windows in UTF-16, so that the name may hold any letters.
#ifndef KALVENOR_HOST_SERVICE_WINDOWS_SERVICE_RUNNER_H_
#define KALVENOR_HOST_SERVICE_WINDOWS_SERVICE_RUNNER_H_

#include <string>
#include <vector>

namespace kalvenor::host {

// The host's ordinary run with its options (the arguments after the
// program name); returns its exit status.
using HostMain = int (*)(const std::vector<std::string>& args);

// A service name the service manager and the event log take: 1 to 256
// characters (any letters), no / or \ and no control character.
bool ValidServiceName(const std::string& name);

// Connects to the service manager and runs host_main(args) as the service
// name; returns its exit status once the service has stopped. 2 with *error
// set when the name is refused or the process was not started by the
// service manager.
int RunUnderServiceManager(const std::string& name, const std::vector<std::string>& args, HostMain host_main,
                           std::string* error);

// True while the host runs under the service manager.
bool RunningAsService();

// Reports the service running, and logs its start.
void ServiceReady();
// Reports that the service stops.
void ServiceStopping();
// Logs an error that ends the service.
void ServiceFatal(const std::string& message);
// The first error that ServiceFatal logged (empty when none was).
const std::string& ServiceFatalMessage();

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SERVICE_WINDOWS_SERVICE_RUNNER_H_
