#include "host/reference/system/date_stamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/types/date_time.h"

namespace kalvenor::host {
namespace {

TEST(DateStampTest, FormatsTheDriversDateTimes) {
  struct Case {
    double value;
    int32_t status;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, KALVENOR_STATUS_VALID, "1899-12-30 00:00:00"},
      {1.5, KALVENOR_STATUS_VALID, "1899-12-31 12:00:00"},
      {2.0, KALVENOR_STATUS_VALID, "1900-01-01 00:00:00"},
      {60.0, KALVENOR_STATUS_VALID, "1900-02-28 00:00:00"},
      {61.0, KALVENOR_STATUS_VALID, "1900-03-01 00:00:00"},
      {36526.5, KALVENOR_STATUS_VALID, "2000-01-01 12:00:00"},
      {45000.25, KALVENOR_STATUS_VALID, "2023-03-15 06:00:00"},
      {45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0, KALVENOR_STATUS_VALID, "2024-02-29 13:45:30"},
      // Before 30 December 1899 the days are negative, the fraction forward.
      {-1.25, KALVENOR_STATUS_VALID, "1899-12-29 06:00:00"},
      {-0.5, KALVENOR_STATUS_VALID, "1899-12-30 12:00:00"},
      {-36463.75, KALVENOR_STATUS_VALID, "1800-03-01 18:00:00"},
      {-657434.0, KALVENOR_STATUS_VALID, "0100-01-01 00:00:00"},
      {2958465.0 + 86399.0 / 86400.0, KALVENOR_STATUS_VALID, "9999-12-31 23:59:59"},
      // Rounded to the whole second, carrying into the next day.
      {0.9999999999, KALVENOR_STATUS_VALID, "1899-12-31 00:00:00"},
      {-1.9999999999, KALVENOR_STATUS_VALID, "1899-12-30 00:00:00"},
      {45000.0, KALVENOR_STATUS_INVALID, kInvalidTimeStamp},
      {0.0, KALVENOR_STATUS_NULL, kNullTimeStamp},
      {45000.0, 7, kInvalidTimeStamp},
      {-657435.0, KALVENOR_STATUS_VALID, kInvalidTimeStamp},
      {2958466.0, KALVENOR_STATUS_VALID, kInvalidTimeStamp},
      {1e300, KALVENOR_STATUS_VALID, kInvalidTimeStamp},
      {std::numeric_limits<double>::quiet_NaN(), KALVENOR_STATUS_VALID, kInvalidTimeStamp},
      {std::numeric_limits<double>::infinity(), KALVENOR_STATUS_VALID, kInvalidTimeStamp},
  };
  for (const Case& c : cases) {
    const KalvenorDateTime value{c.value, c.status};
    EXPECT_EQ(FormatDateTime(&value), c.expected) << "value " << c.value << " status " << c.status;
    EXPECT_EQ(FormatDateTime(&value).size(), 19U) << "value " << c.value;
    const bool valid = std::string(c.expected).front() != '(';
    EXPECT_EQ(FormatDateTimeOrEmpty(&value), valid ? c.expected : "") << "value " << c.value;
  }
  EXPECT_EQ(FormatDateTime(nullptr), kNoTimeStamp);
  EXPECT_EQ(FormatDateTimeOrEmpty(nullptr), "");
}

// The whole seconds that the CSV file and the stores get as duration_s:
// rounded half away from zero, refused (and stored as 0) when the span is
// not valid, not finite or of 9.2e18 seconds or more.
TEST(DateStampTest, SpansInWholeSeconds) {
  constexpr double kSecond = 1.0 / 86400.0;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    double days;
    int32_t status;
    bool ok;
    int64_t seconds;
  };
  const Case cases[] = {
      {0.0, KALVENOR_STATUS_VALID, true, 0},
      {-0.0, KALVENOR_STATUS_VALID, true, 0},
      {307.0 / 86400.0, KALVENOR_STATUS_VALID, true, 307},
      {1.0 + 1800.0 / 86400.0, KALVENOR_STATUS_VALID, true, 88200},
      {-90.0 / 1440.0, KALVENOR_STATUS_VALID, true, -5400},
      // Halves go away from zero, on both sides and from even and odd.
      {0.5 * kSecond, KALVENOR_STATUS_VALID, true, 1},
      {-0.5 * kSecond, KALVENOR_STATUS_VALID, true, -1},
      {1.5 * kSecond, KALVENOR_STATUS_VALID, true, 2},
      {2.5 * kSecond, KALVENOR_STATUS_VALID, true, 3},
      {-2.5 * kSecond, KALVENOR_STATUS_VALID, true, -3},
      {0.49999 * kSecond, KALVENOR_STATUS_VALID, true, 0},
      {-0.49999 * kSecond, KALVENOR_STATUS_VALID, true, 0},
      // Huge: shown up to 9.2e18 seconds, refused from there on.
      {2e9, KALVENOR_STATUS_VALID, true, 172800000000000},
      {1e14, KALVENOR_STATUS_VALID, true, 8640000000000000000},
      {-1e14, KALVENOR_STATUS_VALID, true, -8640000000000000000},
      {9.2e18 / 86400.0, KALVENOR_STATUS_VALID, false, 0},
      {-1.1e14, KALVENOR_STATUS_VALID, false, 0},
      {1e300, KALVENOR_STATUS_VALID, false, 0},
      {kInfinity, KALVENOR_STATUS_VALID, false, 0},
      {-kInfinity, KALVENOR_STATUS_VALID, false, 0},
      {std::numeric_limits<double>::quiet_NaN(), KALVENOR_STATUS_VALID, false, 0},
      // A status other than valid, whatever the value.
      {1.0, KALVENOR_STATUS_NULL, false, 0},
      {0.0, KALVENOR_STATUS_NULL, false, 0},
      {1.0, KALVENOR_STATUS_INVALID, false, 0},
      {1.0, 7, false, 0},
      {1.0, -1, false, 0},
  };
  for (const Case& c : cases) {
    const KalvenorDateTimeSpan span{c.days, c.status};
    int64_t seconds = -1;
    EXPECT_EQ(SpanSeconds(&span, &seconds), c.ok) << "days " << c.days << " status " << c.status;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << "days " << c.days;
    }
  }
  int64_t seconds = 0;
  EXPECT_FALSE(SpanSeconds(nullptr, &seconds));
}

// The driver builds a call's duration from the minutes and seconds of its
// line, each an int: every such span is its exact whole seconds, up to both
// ends of the int range.
TEST(DateStampTest, EveryDurationTheDriverBuildsIsItsWholeSeconds) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const int32_t parts[] = {0, 1, -1, 7, 59, 60, -60, 86399, 1000000, kMax - 1, kMax, kMin, kMin + 1};
  for (const int32_t minutes : parts) {
    for (const int32_t secs : parts) {
      const KalvenorDateTimeSpan span = platform::SpanFromParts(0, 0, minutes, secs);
      int64_t seconds = 0;
      ASSERT_TRUE(SpanSeconds(&span, &seconds)) << minutes << ":" << secs;
      EXPECT_EQ(seconds, int64_t{minutes} * 60 + secs) << minutes << ":" << secs;
    }
  }
}

TEST(DateStampTest, LocalTimeHasTheSameForm) {
  const std::string stamp = FormatLocalTime(std::time(nullptr));
  ASSERT_EQ(stamp.size(), 19U) << stamp;
  EXPECT_EQ(stamp[4], '-') << stamp;
  EXPECT_EQ(stamp[10], ' ') << stamp;
  EXPECT_EQ(stamp[16], ':') << stamp;
}

}  // namespace
}  // namespace kalvenor::host
