// systemd's notify protocol through libsystemd's sd_notify, which sends
// nothing when NOTIFY_SOCKET is not set. The watchdog interval comes from
// WATCHDOG_USEC (and WATCHDOG_PID, when set, must name this process), read
// once at the first ping.
#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdint>

#include "host/collector/service/service_notify.h"

namespace kalvenor::host {
namespace {

using Clock = std::chrono::steady_clock;

struct Watchdog {
  bool read = false;
  bool enabled = false;
  Clock::duration every{};
  Clock::time_point last{};
  bool sent = false;
};

Watchdog& TheWatchdog() {
  static Watchdog watchdog;
  return watchdog;
}

bool g_stopping_sent = false;

}  // namespace

void NotifyReady() { sd_notify(0, "READY=1"); }

void NotifyStatus(const std::string& text) {
  std::string message = "STATUS=" + text;
  for (char& c : message) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  sd_notify(0, message.c_str());
}

void NotifyAlive() {
  Watchdog& watchdog = TheWatchdog();
  if (!watchdog.read) {
    watchdog.read = true;
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
      watchdog.enabled = true;
      watchdog.every = std::chrono::microseconds(usec / 4);
    }
  }
  // Once stopping, the service manager's stop time-out applies instead.
  if (!watchdog.enabled || g_stopping_sent) return;
  const Clock::time_point now = Clock::now();
  if (watchdog.sent && now - watchdog.last < watchdog.every) return;
  watchdog.sent = true;
  watchdog.last = now;
  sd_notify(0, "WATCHDOG=1");
}

void NotifyStopping() {
  if (g_stopping_sent) return;
  g_stopping_sent = true;
  sd_notify(0, "STOPPING=1");
}

void NotifyFatal(const std::string&) {}

}  // namespace kalvenor::host
