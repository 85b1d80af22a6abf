// A system without a notify protocol: the host has no service manager to
// tell anything.
#include "host/collector/service/service_notify.h"

namespace kalvenor::host {

void NotifyReady() {}
void NotifyStatus(const std::string&) {}
void NotifyAlive() {}
void NotifyStopping() {}
void NotifyFatal(const std::string&) {}

}  // namespace kalvenor::host
