// A clock and a sleep that tests drive by hand.
#ifndef KALVENOR_TESTS_SUPPORT_SCRIPTED_ENV_H_
#define KALVENOR_TESTS_SUPPORT_SCRIPTED_ENV_H_

#include <cstdint>
#include <vector>

#include "kalvenor.h"
#include "platform/os/env.h"

namespace kalvenor::testing {

// The clock reads whole seconds counted from a fixed base time
// (2026-12-23 10:00:00), built from their parts as a real reading would be.
class ScriptedEnv final : public platform::Env {
 public:
  KalvenorDateTime Now() override;
  void SleepMs(int milliseconds) override;

  // Seconds since the base time; may be set back or forward at any moment.
  void SetSeconds(int64_t seconds) { seconds_ = seconds; }
  void Advance(int64_t seconds) { seconds_ += seconds; }
  int64_t seconds() const { return seconds_; }

  // Every reading moves the clock on by this many seconds afterwards.
  void SetStepPerReading(int64_t seconds) { step_ = seconds; }

  int readings() const { return readings_; }
  const std::vector<int>& sleeps() const { return sleeps_; }

  // The date-time a reading at `seconds` gives.
  static KalvenorDateTime At(int64_t seconds);

 private:
  int64_t seconds_ = 0;
  int64_t step_ = 0;
  int readings_ = 0;
  std::vector<int> sleeps_;
};

// Installs a ScriptedEnv for the lifetime of a test.
class ScopedScriptedEnv {
 public:
  ScopedScriptedEnv() : scope_(&env_) {}
  ScriptedEnv& env() { return env_; }

 private:
  ScriptedEnv env_;
  platform::ScopedEnv scope_;
};

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_SCRIPTED_ENV_H_
