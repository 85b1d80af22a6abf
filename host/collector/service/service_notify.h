// What the host tells the service manager that runs it: that it is ready,
// the last poll's summary, that it is still alive, and that it stops. On
// Linux that is systemd's notify protocol (service_notify_systemd.cpp), which
// does nothing when NOTIFY_SOCKET is not set; on Windows the service
// manager's status and the event log while the host runs as a service
// (service_notify_windows.cpp); elsewhere nothing is sent
// (service_notify_none.cpp).
#ifndef KALVENOR_HOST_SERVICE_NOTIFY_H_
#define KALVENOR_HOST_SERVICE_NOTIFY_H_

#include <string>

namespace kalvenor::host {

// READY=1: the start-up checks passed and the first poll follows.
void NotifyReady();

// STATUS=text; control bytes become blanks, so the text stays one line.
void NotifyStatus(const std::string& text);

// WATCHDOG=1 when the service manager asked for a watchdog, at most once in
// a quarter of its interval: the callers (the stop check between polls and
// during transfers) run far more often than that.
void NotifyAlive();

// STOPPING=1, once.
void NotifyStopping();

// A set-up error that ends the host before it is ready. Under systemd the
// journal has it from standard error already; a Windows service, which has
// no console, writes it to the event log.
void NotifyFatal(const std::string& message);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SERVICE_NOTIFY_H_
