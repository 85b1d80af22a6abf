#include "platform/types/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/date_time_reader.h"
#include "tests/support/scripted_env.h"

namespace kalvenor::platform {
namespace {

using testing::DateTimeToParts;

// The parts of a date-time as "yyyy-mm-dd HH:MM:SS", or "" where
// DateTimeToParts cannot read it.
std::string PartsText(const KalvenorDateTime& value) {
  DateParts p;
  if (!DateTimeToParts(value, &p)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

// The clock of a span as "[-]H:M:S", or "" where SpanClock cannot show it.
std::string ClockText(const KalvenorDateTimeSpan& span) {
  bool negative = true;
  DateParts p;
  if (!SpanClock(span, &negative, &p)) return "";
  // Appended piece by piece: GCC 12's Release build warns falsely
  // (-Wrestrict) about the insert that operator+ makes of a C text in front.
  std::string text = negative ? "-" : "";
  text += std::to_string(p.hour);
  text += ':';
  text += std::to_string(p.minute);
  text += ':';
  text += std::to_string(p.second);
  return text;
}

TEST(DateTimeTest, PartsRoundTripAndValueTable) {
  struct Case {
    int year, month, day, hour, minute, second;
    double value;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},
      {1899, 12, 30, 6, 0, 0, 0.25},
      {1899, 12, 29, 6, 0, 0, -1.25},  // whole days negative, fraction forward
      {1899, 12, 29, 0, 0, 0, -1.0},
      {1900, 1, 1, 0, 0, 0, 2.0},
      {2000, 2, 29, 12, 0, 0, 36585.5},
      {100, 1, 1, 0, 0, 0, -657434.0},
      {9999, 12, 31, 0, 0, 0, 2958465.0},
  };
  for (const Case& c : cases) {
    const KalvenorDateTime value = DateTimeFromParts(c.year, c.month, c.day, c.hour, c.minute, c.second);
    SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour);
    EXPECT_EQ(value.nStatus, KALVENOR_STATUS_VALID);
    EXPECT_DOUBLE_EQ(value.dValue, c.value);
    DateParts parts;
    ASSERT_TRUE(DateTimeToParts(value, &parts));
    EXPECT_EQ(parts.year, c.year);
    EXPECT_EQ(parts.month, c.month);
    EXPECT_EQ(parts.day, c.day);
    EXPECT_EQ(parts.hour, c.hour);
  }
}

// Every day of years 100 to 9999, walked one calendar day at a time from
// 1 January 100: the value of the n-th day is -657434 + n, and it reads
// back as that date; its date at midnight is the day itself.
TEST(DateTimeTest, EveryDayOfTheRangeReadsBackAsItsDate) {
  auto days_in = [](int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
  };
  int year = 100, month = 1, day = 1;
  for (double value = -657434.0; value <= 2958465.0; value += 1.0) {
    const KalvenorDateTime noon{value + (value < 0 ? -0.5 : 0.5), KALVENOR_STATUS_VALID};
    DateParts parts;
    ASSERT_TRUE(DateTimeToParts(noon, &parts)) << value;
    ASSERT_TRUE(parts.year == year && parts.month == month && parts.day == day && parts.hour == 12)
        << value << " read " << parts.year << "-" << parts.month << "-" << parts.day;
    const double from_parts = DateTimeFromParts(parts.year, parts.month, parts.day, 0, 0, 0).dValue;
    ASSERT_EQ(from_parts, value) << value;
    if (++day > days_in(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  EXPECT_EQ(year, 10000);
}

// A value built from parts reads back as exactly those parts (what the
// description shows of a date-time read from a line), at every second of
// days before, at and after day 0 and at both ends of the range.
TEST(DateTimeTest, EverySecondOfADayReadsBackAsItsParts) {
  struct Day {
    int year, month, day;
  } days[] = {{100, 1, 1}, {1899, 12, 29}, {1899, 12, 30}, {1899, 12, 31}, {2026, 12, 23}, {9999, 12, 31}};
  for (const Day& d : days) {
    for (int second = 0; second < 86400; ++second) {
      const int hour = second / 3600, minute = second / 60 % 60, sec = second % 60;
      DateParts parts;
      const KalvenorDateTime value = DateTimeFromParts(d.year, d.month, d.day, hour, minute, sec);
      ASSERT_TRUE(DateTimeToParts(value, &parts));
      ASSERT_TRUE(parts.year == d.year && parts.month == d.month && parts.day == d.day &&
                  parts.hour == hour && parts.minute == minute && parts.second == sec)
          << d.year << "-" << d.month << "-" << d.day << " second " << second;
    }
  }
}

TEST(DateTimeTest, InvalidPartsGiveInvalidStatus) {
  const int cases[][6] = {
      {2023, 2, 29, 0, 0, 0},  {1900, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},
      {2024, 4, 31, 0, 0, 0},  {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0}, {2024, 1, 1, 0, 0, 60},
      {99, 12, 31, 0, 0, 0},   {10000, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0},     {2024, 1, 1, -1, 0, 0},
  };
  for (const auto& c : cases) {
    const KalvenorDateTime value = DateTimeFromParts(c[0], c[1], c[2], c[3], c[4], c[5]);
    EXPECT_EQ(value.nStatus, KALVENOR_STATUS_INVALID)
        << c[0] << "-" << c[1] << "-" << c[2] << " " << c[3] << ":" << c[4] << ":" << c[5];
  }
  EXPECT_EQ(DateTimeFromParts(2024, 2, 29, 23, 59, 59).nStatus, KALVENOR_STATUS_VALID);
}

TEST(DateTimeTest, WholeSecondsOfReadingsNSecondsApartAreExactlyN) {
  // Readings built from their parts, as the clock gives them, from several
  // starting points (one just before midnight, one before New Year).
  using testing::ScriptedEnv;
  const int64_t bases[] = {0, 14 * 3600 - 30, 8 * 86400 + 13 * 3600 + 59 * 60};
  for (int64_t base : bases) {
    for (int64_t n = 0; n <= 400000; n += (n < 300 ? 1 : 7919)) {
      const KalvenorDateTimeSpan span = Difference(ScriptedEnv::At(base + n), ScriptedEnv::At(base));
      EXPECT_EQ(WholeSeconds(span), n) << "base " << base << " n " << n;
      EXPECT_EQ(WholeMinutes(span), n / 60) << "base " << base << " n " << n;
    }
  }
  // Across 30 December 1899, where the stored whole days turn negative.
  const KalvenorDateTime before = DateTimeFromParts(1899, 12, 29, 23, 59, 58);
  const KalvenorDateTime after = DateTimeFromParts(1899, 12, 30, 0, 0, 3);
  EXPECT_EQ(WholeSeconds(Difference(after, before)), 5);
  EXPECT_EQ(WholeSeconds(Difference(DateTimeFromParts(1899, 12, 28, 0, 0, 1),
                                    DateTimeFromParts(1899, 12, 27, 23, 59, 59))),
            2);
}

TEST(DateTimeTest, WholeSecondsAndMinutesFollowTheFormula) {
  struct Case {
    double days;
    int32_t seconds, minutes;
  } cases[] = {
      {0.0, 0, 0},
      {3.0 / 1440.0, 180, 3},
      {(3.0 * 60 + 59) / 86400.0, 239, 3},
      {4.0 / 1440.0, 240, 4},
      {-1.0 / 86400.0, 0, 0},        // the addend and truncation toward zero
      {-4.0 / 1440.0, -239, -3},     // likewise for every negative whole value
      {1e12, 2147483647, 2147483647},  // saturates
      {-1e12, -2147483647 - 1, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    const KalvenorDateTimeSpan span{c.days, KALVENOR_STATUS_VALID};
    EXPECT_EQ(WholeSeconds(span), c.seconds) << c.days;
    EXPECT_EQ(WholeMinutes(span), c.minutes) << c.days;
  }
  EXPECT_EQ(WholeSeconds(KalvenorDateTimeSpan{std::nan(""), KALVENOR_STATUS_VALID}), 0);
}

TEST(DateTimeTest, DifferenceHonoursNegativeDays) {
  const KalvenorDateTime before = DateTimeFromParts(1899, 12, 29, 18, 0, 0);  // -1.75
  const KalvenorDateTime after = DateTimeFromParts(1899, 12, 30, 6, 0, 0);    //  0.25
  EXPECT_DOUBLE_EQ(before.dValue, -1.75);
  EXPECT_DOUBLE_EQ(Difference(after, before).dValue, 0.5);
  EXPECT_EQ(Difference(after, NullDateTime()).nStatus, KALVENOR_STATUS_INVALID);
}

TEST(DateTimeTest, PutTwoDigitsWritesTheLastTwo) {
  const struct {
    int value;
    const char* expected;
  } cases[] = {{0, "00"}, {7, "07"}, {59, "59"}, {99, "99"}, {2026, "26"}, {812, "12"}, {8, "08"}};
  for (const auto& c : cases) {
    char text[3] = {'x', 'x', '\0'};
    EXPECT_EQ(PutTwoDigits(text, c.value), text + 2) << c.value;
    EXPECT_STREQ(text, c.expected) << c.value;
  }
}

TEST(DateTimeTest, SpanClockShowsHoursAfterWholeDays) {
  struct Case {
    KalvenorDateTimeSpan span;
    const char* expected;
  } cases[] = {
      {SpanFromParts(0, 0, 5, 7), "0:5:7"},
      {SpanFromParts(0, 0, 90, 0), "1:30:0"},
      {SpanFromParts(0, 24, 30, 0), "0:30:0"},
      {SpanFromParts(2, 1, 0, 0), "1:0:0"},
      {SpanFromParts(0, 0, 0, 3599), "0:59:59"},
      {SpanFromParts(0, 0, -1, -30), "-0:1:30"},
      {SpanFromParts(-1, -2, 0, 0), "-2:0:0"},
      {SpanFromParts(0, 0, 0, 0), "0:0:0"},
      {NullSpan(), ""},
      {KalvenorDateTimeSpan{1e300, KALVENOR_STATUS_VALID}, ""},
      {KalvenorDateTimeSpan{std::nan(""), KALVENOR_STATUS_VALID}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClockText(c.span), c.expected) << c.span.dValue;
  }
  EXPECT_DOUBLE_EQ(SpanFromParts(0, 24, 30, 0).dValue, 1.0 + 30.0 / 1440.0);
}

TEST(ScriptedEnvTest, ReadingsAreWholeSecondsFromTheBase) {
  EXPECT_EQ(PartsText(testing::ScriptedEnv::At(0)), "2026-12-23 10:00:00");
  EXPECT_EQ(PartsText(testing::ScriptedEnv::At(14 * 3600 + 1)), "2026-12-24 00:00:01");
  EXPECT_EQ(PartsText(testing::ScriptedEnv::At(-10 * 3600 - 1)), "2026-12-22 23:59:59");
}

}  // namespace
}  // namespace kalvenor::platform
