// The system clock of the platform layer: the local time follows a change
// of the time zone at once, also within one second, although the reading
// of a second is kept for the many times the driver asks in it.
#include "platform/os/env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace kalvenor {
namespace {

// Sets TZ for the test and puts back what was there.
class SystemClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("TZ");
    had_tz_ = before != nullptr;
    if (had_tz_) tz_before_ = before;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", tz_before_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string tz_before_;
};

// The seconds from one reading to another (days as a double, to the nearest
// second).
long SecondsBetween(const KalvenorDateTime& earlier, const KalvenorDateTime& later) {
  return std::lround((later.dValue - earlier.dValue) * 86400.0);
}

TEST_F(SystemClockTest, LocalTimeFollowsAZoneChangeWithinTheSameSecond) {
  platform::Env* env = platform::Env::Default();
  // POSIX zone texts, so that no zone file is needed: two hours east of UTC,
  // then UTC, then five and a half hours west.
  const struct {
    const char* zone;
    long offset_seconds;
  } zones[] = {{"KLV-2", 7200}, {"UTC0", 0}, {"KLW+5:30", -19800}, {"KLV-2", 7200}};
  UseZone("UTC0");
  const KalvenorDateTime utc = env->Now();
  ASSERT_EQ(utc.nStatus, KALVENOR_STATUS_VALID);
  for (const auto& z : zones) {
    UseZone(z.zone);
    const KalvenorDateTime local = env->Now();
    ASSERT_EQ(local.nStatus, KALVENOR_STATUS_VALID) << z.zone;
    // A second may pass between the readings, never more on this path.
    const long apart = SecondsBetween(utc, local) - z.offset_seconds;
    EXPECT_GE(apart, 0) << z.zone;
    EXPECT_LE(apart, 2) << z.zone;
  }
}

TEST_F(SystemClockTest, ReadingsInOneZoneMoveOnWithTheClock) {
  platform::Env* env = platform::Env::Default();
  UseZone("KLV-2");
  const std::time_t first_second = std::time(nullptr);
  const KalvenorDateTime first = env->Now();
  const KalvenorDateTime again = env->Now();
  EXPECT_LE(SecondsBetween(first, again), std::time(nullptr) - first_second);
  EXPECT_GE(SecondsBetween(first, again), 0);
  // Whole seconds only: the fraction of a day is a whole number of them.
  const double seconds_of_day = (first.dValue - std::floor(first.dValue)) * 86400.0;
  EXPECT_NEAR(seconds_of_day, std::round(seconds_of_day), 1e-4);
}

}  // namespace
}  // namespace kalvenor
