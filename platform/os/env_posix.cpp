// The system clock and sleep on POSIX systems.
#include <ctime>

#include "platform/types/date_time.h"
#include "platform/os/env.h"

namespace kalvenor::platform {
namespace {

// What tzset() last read: the zone's names and offsets.
struct Zone {
  const char* standard_name;
  const char* daylight_name;
  long offset;
  int daylight;
  bool operator==(const Zone&) const = default;
};

Zone CurrentZone() { return Zone{tzname[0], tzname[1], timezone, daylight}; }

struct ClockCache {
  bool filled = false;
  std::time_t second = 0;
  Zone zone{};
  KalvenorDateTime value{};
};

// One cache per thread: every thread that asks gets its own reading.
ClockCache& Cache() {
  thread_local ClockCache cache;
  return cache;
}

class PosixEnv final : public Env {
 public:
  // The local time changes only when the second changes (or the time zone
  // does), and the driver asks for it several times for every line, so the
  // reading of one second is kept and given again until time() moves on.
  // Without it, a whole poll takes 677 more instructions per line on x86-64
  // (9.4 %) and 1,786 on i386 (17.9 %; callgrind: localtime_r at every
  // reading).
  // The zone that tzset() last set is part of the key: a host that changes
  // its zone gets the new local time at once, as localtime_r gives it.
  KalvenorDateTime Now() override {
    const std::time_t now = std::time(nullptr);
    ClockCache& cache = Cache();
    const Zone zone = CurrentZone();
    if (cache.filled && cache.second == now && cache.zone == zone) return cache.value;
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
      cache.filled = false;
      return NullDateTime();
    }
    cache.value = DateTimeFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                    local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
    // localtime_r has run tzset's first reading of the zone by now.
    cache.zone = CurrentZone();
    cache.second = now;
    cache.filled = true;
    return cache.value;
  }

  void SleepMs(int milliseconds) override {
    if (milliseconds <= 0) return;
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
      // Interrupted by a signal: sleep the rest.
    }
  }
};

}  // namespace

Env* Env::Default() {
  // A static object, not a heap one: nothing is left behind when the host
  // unloads the module.
  static PosixEnv env;
  return &env;
}

}  // namespace kalvenor::platform
