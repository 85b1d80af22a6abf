/*
 * Gives the code under test a clock that moves only when a test sets it or a reading steps it, and
 * a sleep that returns at once.
 */
#include "tests/support/scripted_env.h"

#include "platform/types/date_time.h"
#include "tests/support/date_time_reader.h"

namespace kalvenor::testing {

KalvenorDateTime ScriptedEnv::At(int64_t seconds) {
  // Base: 2026-12-23 10:00:00. Split into whole days and the time of day.
  int64_t total = 10 * 3600 + seconds;
  // Rounds down rather than toward zero, so the time of day stays within 0 to 86399: second -36001
  // gives total -1, days -1 and of_day 86399, which is 23:59:59 on 22 December.
  int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  const int64_t of_day = total - days * 86400;
  const KalvenorDateTime midnight = platform::DateTimeFromParts(2026, 12, 23, 0, 0, 0);
  KalvenorDateTime base_day = midnight;
  base_day.dValue = midnight.dValue + static_cast<double>(days);
  platform::DateParts parts;
  testing::DateTimeToParts(base_day, &parts);
  return platform::DateTimeFromParts(parts.year, parts.month, parts.day,
                                     static_cast<int>(of_day / 3600),
                                     static_cast<int>(of_day / 60 % 60),
                                     static_cast<int>(of_day % 60));
}

KalvenorDateTime ScriptedEnv::Now() {
  ++readings_;
  const KalvenorDateTime now = At(seconds_);
  // The step follows the reading: from 0 with step 5, readings give seconds 0, 5, 10.
  seconds_ += step_;
  return now;
}

// Only noted; the clock does not advance by the time slept.
void ScriptedEnv::SleepMs(int milliseconds) { sleeps_.push_back(milliseconds); }

}  // namespace kalvenor::testing
