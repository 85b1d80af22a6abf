// The system clock and sleep on POSIX systems.
#include <ctime>

#include "platform/date_time.h"
#include "platform/env.h"

namespace kalvenor::platform {
namespace {

class PosixEnv final : public Env {
 public:
  KalvenorDateTime Now() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return NullDateTime();
    return DateTimeFromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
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
