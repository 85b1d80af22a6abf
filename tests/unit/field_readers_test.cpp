/*
 * Checks the readers that turn text fields of a call record into date-times, durations and
 * amounts. The expected values come partly from hand-made tables and partly from a second
 * calculation with atoi, strtod or the platform's own date functions. Malformed dates give an
 * invalid status, while durations and amounts give a number for whatever could be read, down to 0.
 * Date-times and spans are compared as days, with 86400 seconds to the day. The tests share a
 * fixture that fixes the C locale first.
 */
#include "call_records/field_readers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>

#include "platform/types/date_time.h"
#include "platform/types/text.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/date_time_reader.h"

namespace kalvenor {
namespace {

using testing::Days;
using testing::DayTime;
using testing::kDec01;

// Days counted from 30 December 1899 as day 0. From 29 February 2000, day 36585, it is 24 * 365 +
// 6 leap days = 8766 days on.
constexpr double kFeb29Of2024 = 45351.0;

class FieldReadersTest : public ::testing::Test {
 protected:
  // strtod follows the process-wide locale. With a decimal comma in force it would stop at the
  // point of "0.1" and return 0, so the expected amounts below hold only after this call.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); }
};

// Components are taken by position alone: year at 0, month at 5, day at 8, hour at 11, minute at
// 14, second at 17. The characters between them are not checked. A component past the end of the
// text reads as 0, which is a valid time but not a valid month or day, so "2026-12-01" is midnight
// and "2026" is invalid. The 334 is the number of days from 1 January to 1 December in a year of
// 365 days.
TEST_F(FieldReadersTest, DateTimeTextReadsFixedPositionsLikeAtoi) {
  struct Case {
    const char* text;
    bool valid;
    double value;  // when valid
  } cases[] = {
      {"2026-12-01 08:15:30", true, DayTime(kDec01, 8, 15, 30)},
      {"2026a12b01c08d15e30", true, DayTime(kDec01, 8, 15, 30)},
      {"2026-12-01 08:15:30 and more", true, DayTime(kDec01, 8, 15, 30)},
      {"2026-12-01", true, kDec01},
      {"2026-12-01 08", true, DayTime(kDec01, 8, 0, 0)},
      {"2026-12-01 08:1", true, DayTime(kDec01, 8, 1, 0)},
      {"2026-12-1", true, kDec01},           // day shortened to "1"
      {"2026- 1x01", true, kDec01 - 334},    // month " 1" and day "01": 1 January
      {"2026-+1-01", true, kDec01 - 334},    // a sign is accepted
      {"2024-02-29 00:00:00", true, kFeb29Of2024},
      {"9999-12-31 23:59:59", true, DayTime(2958465.0, 23, 59, 59)},
      {"0100-01-01 00:00:00", true, -657434.0},
      {"1899-12-29 06:00:00", true, -1.25},  // before day 0 the time counts forward from the day
      {"1899-12-30 00:00:00", true, 0.0},
      {"1899-12-30 23:59:59", true, DayTime(0.0, 23, 59, 59)},
      {"1899-12-31 12:00:00", true, 1.5},
      {"2026-1x-01 08:15:30", true, DayTime(kDec01 - 334, 8, 15, 30)},  // month "1x" reads 1
      {"2026-12-0", false, 0},               // day 0
      {"2026", false, 0},                    // month and day empty
      {"", false, 0},
      {"2026-13-01", false, 0},
      {"2026-12-32", false, 0},
      {"2026-02-29", false, 0},
      {"2026-12-01 24:00:00", false, 0},
      {"2026-12-01 08:60:00", false, 0},
      {"2026-12-01 08:15:60", false, 0},
      {"2026--1-01", false, 0},
      {"0099-12-01", false, 0},              // year 99 lies before the first valid year
      {"abcd-ef-gh", false, 0},
  };
  for (const Case& c : cases) {
    const DateTimeField read = ReadDateTimeText(c.text);
    const KalvenorDateTime& value = read.value;
    if (c.valid) {
      EXPECT_EQ(value.nStatus, KALVENOR_STATUS_VALID) << "'" << c.text << "'";
      EXPECT_DOUBLE_EQ(Days(value), c.value) << "'" << c.text << "'";
      // The description shows the parts read: they must be what reading
      // the value back gives.
      platform::DateParts back;
      ASSERT_TRUE(testing::DateTimeToParts(value, &back)) << "'" << c.text << "'";
      EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second),
                std::tie(read.parts.year, read.parts.month, read.parts.day, read.parts.hour, read.parts.minute,
                         read.parts.second))
          << "'" << c.text << "'";
    } else {
      EXPECT_EQ(value.nStatus, KALVENOR_STATUS_INVALID) << "'" << c.text << "'";
    }
  }
}

// Every byte value at every place of a usual date-time text, read as
// atoi reads each component and DateTimeFromParts builds the value.
TEST_F(FieldReadersTest, DateTimeTextWithAnyByteAnywhereReadsAsItsComponents) {
  const std::string usual = "2026-12-01 08:15:30";
  struct Component {
    size_t position, length;
  };
  // Position and length of year, month, day, hour, minute and second. The five places not covered
  // are separators, where a changed byte must make no difference.
  const Component components[] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
  for (size_t place = 0; place < usual.size(); ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = usual;
      text[place] = static_cast<char>(byte);
      int numbers[6];
      for (size_t k = 0; k < 6; ++k) {
        const std::string component = text.substr(components[k].position, components[k].length);
        // c_str() lets a NUL byte end the component early, just as another non-digit would. A
        // blank at place 5 turns month "12" into " 2", which is February and valid; a '9' there
        // gives 92, which makes the date invalid.
        numbers[k] = std::atoi(component.c_str());
      }
      const KalvenorDateTime expected =
          platform::DateTimeFromParts(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]);
      const DateTimeField read = ReadDateTimeText(text);
      ASSERT_EQ(read.value.nStatus, expected.nStatus) << "byte " << byte << " at " << place;
      // Compared exactly, and for invalid results as well, so both ways must leave the same number
      // behind in a failed value.
      ASSERT_EQ(Days(read.value), Days(expected)) << "byte " << byte << " at " << place;
      // The parts are compared only for a valid value; for the rest the status and the number are
      // all that must agree.
      if (expected.nStatus != KALVENOR_STATUS_VALID) continue;
      const platform::DateParts& parts = read.parts;
      ASSERT_EQ(std::tie(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second),
                std::tie(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]))
          << "byte " << byte << " at " << place;
    }
  }
}

// The number before the first colon is minutes, the one after it seconds, and a second colon ends
// the reading: "1:02:03" is 1 * 60 + 2 = 62. Neither part is limited to 59, and each keeps its own
// sign, so "2:-30" is 120 - 30 = 90. An empty or unreadable part counts as 0.
TEST_F(FieldReadersTest, DurationTextIsMinutesOrMinutesAndSeconds) {
  // Each part saturates at the 32-bit limits before minutes are multiplied by 60. The limits are
  // held in 64 bits here because kMax * 60 is 128849018820.
  constexpr int64_t kMax = 2147483647;
  constexpr int64_t kMin = -kMax - 1;
  struct Case {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"90", 90 * 60},
      {"5:07", 5 * 60 + 7},
      {"1:02:03", 62},
      {" 5 : 07", 5 * 60 + 7},
      {"5:", 5 * 60},
      {"5::7", 5 * 60},
      {":45", 45},
      {"+5", 5 * 60},
      {"-5", -5 * 60},
      {"2:-30", 90},
      {"70:75", 70 * 60 + 75},
      {"", 0},
      {"abc", 0},
      {"0x10", 0},
      {"1e3", 60},
      {"99999999999", kMax * 60},
      {"-99999999999", kMin * 60},
      {"0:99999999999", kMax},
  };
  for (const Case& c : cases) {
    const KalvenorDateTimeSpan span = ReadDurationText(c.text);
    // Unlike a date-time, a duration is valid even for an empty text or one without digits; it is
    // then zero.
    EXPECT_EQ(span.nStatus, KALVENOR_STATUS_VALID) << "'" << c.text << "'";
    EXPECT_DOUBLE_EQ(Days(span) * 86400.0, static_cast<double>(c.seconds)) << "'" << c.text << "'";
    // The span is the one built from minutes and seconds, to the bit, and
    // its text shows those seconds.
    EXPECT_EQ(Days(span), Days(platform::SpanFromParts(0, 0, 0, c.seconds))) << "'" << c.text << "'";
    int64_t shown = 0;
    ASSERT_TRUE(platform::SpanSeconds(span, &shown)) << "'" << c.text << "'";
    EXPECT_EQ(shown, c.seconds) << "'" << c.text << "'";
  }
}

// With the flag off, comma and point change places and '#' becomes a point, so "1,234.5" turns
// into "1.234,5" and reading stops at 1.234. With the flag on, the comma is still the decimal sign
// but '#' ends the number. Hexadecimal is not accepted: "0x10" gives 0 where strtod would give 16.
// An exponent mark without digits is ignored.
TEST_F(FieldReadersTest, AmountTextExchangesSeparatorsThenReadsLikeAtof) {
  struct Case {
    const char* text;
    bool decimal_comma;
    double value;
  } cases[] = {
      {"12,50", false, 12.5},  {"12.50", false, 12.0}, {"12#50", false, 12.5},
      {"1,234.5", false, 1.234}, {" +4,5", false, 4.5},  {"-3,25", false, -3.25},
      {"1,5e2", false, 150.0}, {"1,5E+2", false, 150.0}, {"25e-1", false, 2.5},
      {"1,5e", false, 1.5},    {"", false, 0.0},       {"abc", false, 0.0},
      {"0x10", false, 0.0},    {"in", false, 0.0},     {"na", false, 0.0},
      // The flag chooses the rule, whatever the locale.
      {"12,50", true, 12.5},   {"12.50", true, 12.0},  {"12#50", true, 12.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ReadAmountText(c.text, c.decimal_comma, "."), c.value)
        << "'" << c.text << "' decimal comma " << c.decimal_comma;
  }
}

// Amounts of digits and one separator are the common case; they must give
// exactly what the C library's strtod gives for the exchanged text, to the
// last bit.
TEST_F(FieldReadersTest, PlainAmountsReadExactlyAsStrtodReadsThem) {
  auto expect_as_strtod = [](const std::string& field) {
    std::string exchanged = field;
    // One pass with a single choice per character keeps the exchange clean: two replacements in
    // turn would change the new points back into commas.
    for (char& c : exchanged) c = c == ',' ? '.' : c == '.' ? ',' : c == '#' ? '.' : c;
    const double expected = std::strtod(exchanged.c_str(), nullptr);
    // EXPECT_EQ rather than EXPECT_DOUBLE_EQ, which would let a difference of a few last bits
    // through.
    EXPECT_EQ(ReadAmountText(field, false, "."), expected) << "'" << field << "'";
  };
  // These sit around the limits of a double. Sixteen nines exceed 2^53 = 9007199254740992, above
  // which not every integer can be held. 4503599627370497,5 lies just above 2^52, where
  // neighbouring doubles are 1 apart, so it is an exact tie and rounds to the even ...498. The
  // last row has a second separator, which must end the number.
  for (const char* field : {"0", "0,1", "0,3", "12,50", "12.50", "12#50", ",5", "5,", "000012,3400",
                            "999999999999999", "99999999999999,9", "9999999999999999",
                            "0,000000000000001", "1234567,891234", "4503599627370497,5",
                            "12,5,0", "12,5#0", "1,2.3"}) {
    expect_as_strtod(field);
  }
  // Many digit strings with the separator at every position, near the
  // 15-digit limit and beyond it.
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (int n = 0; n < 20000; ++n) {
    // A fixed starting seed makes the sequence the same in every run, so a failing field can be
    // reproduced.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Lengths run from 1 to 18 digits. The digits come from a separate generator started at this
    // seed, so the inner loop does not disturb the outer sequence.
    const size_t length = 1 + (seed >> 33) % 18;
    std::string field;
    uint64_t digits = seed;
    for (size_t i = 0; i < length; ++i, digits = digits * 2862933555777941757ULL + 3037000493ULL) {
      field.push_back(static_cast<char>('0' + (digits >> 40) % 10));
    }
    // The position runs from 0 to length inclusive, so the comma may also come first or last, as
    // in ",5" and "5,".
    field.insert((seed >> 20) % (length + 1), 1, ',');
    expect_as_strtod(field);
  }
}

TEST_F(FieldReadersTest, AmountTextReadsTheWordsOfNumbersThatAreNotFinite) {
  // Words match in either case and may be followed by other characters: "infinite" is read as
  // "inf" with the rest ignored. "1e999" gets here by overflow, not by a word.
  for (const char* text : {"inf", "INF", "infinity", "Infinity", " +inf", "infinite", "1e999"}) {
    const double value = ReadAmountText(text, false, ".");
    EXPECT_TRUE(std::isinf(value) && value > 0) << "'" << text << "'";
  }
  for (const char* text : {"-inf", " -Infinity", "-1e999"}) {
    const double value = ReadAmountText(text, false, ".");
    EXPECT_TRUE(std::isinf(value) && value < 0) << "'" << text << "'";
  }
  for (const char* text : {"nan", "NAN", "-nan", "nan(123)", "\tNaN"}) {
    // NaN compares unequal even to itself, so isnan is the only usable check; the sign of "-nan"
    // is not looked at.
    EXPECT_TRUE(std::isnan(ReadAmountText(text, false, "."))) << "'" << text << "'";
  }
}

// The first check depends on the fixture's "C" locale, whose decimal point is "."; the second
// passes a comma directly and needs no such locale installed.
TEST_F(FieldReadersTest, DefaultLocaleWritesADecimalPoint) {
  EXPECT_FALSE(DecimalCommaInUse(platform::LocaleDecimalPoint()));
  EXPECT_TRUE(DecimalCommaInUse(","));
}

}  // namespace
}  // namespace kalvenor
