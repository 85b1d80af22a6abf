// The seam between the driver and the system's clock and sleep. Production
// code asks GetEnv(); tests install a scripted Env with ScopedEnv.
#ifndef KALVENOR_PLATFORM_OS_ENV_H_
#define KALVENOR_PLATFORM_OS_ENV_H_

#include "kalvenor.h"

namespace kalvenor::platform {

class Env {
 public:
  virtual ~Env() = default;

  // The current local date and time, to the whole second.
  virtual KalvenorDateTime Now() = 0;

  // Waits the given number of milliseconds.
  virtual void SleepMs(int milliseconds) = 0;

  // The system's clock and sleep. Never deleted.
  static Env* Default();
};

// The Env the driver uses now: Default() unless a test has replaced it.
Env* GetEnv();

// Replaces the Env for the lifetime of the object (tests only).
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_OS_ENV_H_
