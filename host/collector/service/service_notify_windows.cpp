// Windows: while the host runs as a service, readiness and the stop go to
// the service manager and a fatal error to the event log
// (host/collector/program/windows_service.h); run from a console, nothing is sent.
#include "host/collector/service/service_notify.h"
#include "host/collector/service/windows_service_runner.h"

namespace kalvenor::host {

void NotifyReady() {
  if (RunningAsService()) ServiceReady();
}

void NotifyStatus(const std::string&) {}

void NotifyAlive() {}

void NotifyStopping() {
  if (RunningAsService()) ServiceStopping();
}

void NotifyFatal(const std::string& message) {
  if (RunningAsService()) ServiceFatal(message);
}

}  // namespace kalvenor::host
