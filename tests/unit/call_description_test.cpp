/*
 * Checks the one-line text that DescribeCall writes for a parsed call, together with the validity
 * it returns. The table test changes a few pieces of a good call per row and compares the result
 * with the text that Describe builds from the expected pieces. A second test spells out the whole
 * text as a literal, so a mistake in Describe cannot hide one in DescribeCall. The last test
 * varies the decimal point, which the caller passes in.
 */
#include "call_records/call_description.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "tests/support/aoc_line_builder.h"

namespace kalvenor {
namespace {

using testing::Describe;
using testing::kSecondsPerDay;
using testing::Pieces;

// A date-time field as the line's reader makes it from six numbers.
DateTimeField Field(int year, int month, int day, int hour, int minute, int second) {
  // The six numbers stay beside the converted value just as given, even when they make no date, as
  // with month 13 in kInvalidTime.
  return DateTimeField{platform::DateTimeFromParts(year, month, day, hour, minute, second),
                       {year, month, day, hour, minute, second}};
}

const DateTimeField kStart = Field(2026, 12, 1, 8, 15, 30);
const DateTimeField kEnd = Field(2026, 12, 1, 8, 20, 37);
// 307 seconds is 08:20:37 less 08:15:30, written as a fraction of a day; it shows as 00:05:07.
constexpr KalvenorDateTimeSpan kDuration = {307 / kSecondsPerDay, KALVENOR_STATUS_VALID};
const DateTimeField kNullTime = {};
const DateTimeField kInvalidTime = Field(2026, 13, 1, 1, 0, 0);
constexpr KalvenorDateTimeSpan kNullSpan = {0.0, KALVENOR_STATUS_NULL};
constexpr KalvenorDateTimeSpan kInvalidSpan = {0.25, KALVENOR_STATUS_INVALID};
constexpr double kInf = std::numeric_limits<double>::infinity();

// The defaults form a valid call and its expected texts, so a row names only what it changes.
// Designated initialisers must follow the order of declaration, so moving a member here breaks the
// rows.
struct Case {
  const char* name;
  DateTimeField start = kStart;
  DateTimeField end = kEnd;
  KalvenorDateTimeSpan duration = kDuration;
  std::string number = "385123456";
  std::string called = "0987654321";
  double amount = 12.5;
  Pieces pieces = {};
  bool valid = true;
};

class CallDescriptionTest : public ::testing::Test {
 protected:
  // Puts the process-wide locale back to "C" before each test; if that fails, the fatal assertion
  // keeps the test body from running.
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); }
};

TEST_F(CallDescriptionTest, EachPieceShowsItsValueOrItsUnusableForm) {
  const Case cases[] = {
      {.name = "all usable"},
      {.name = "number empty", .number = "", .pieces = {.number = "???"}, .valid = false},
      {.name = "called empty", .called = "", .pieces = {.called = "???"}, .valid = false},
      {.name = "number with a quote inside", .number = "a'b", .pieces = {.number = "'a'b'"}},
      {.name = "start null", .start = kNullTime, .pieces = {.start = "???"}, .valid = false},
      {.name = "start invalid", .start = kInvalidTime, .pieces = {.start = "???"}, .valid = false},
      {.name = "end null", .end = kNullTime, .pieces = {.end = "???"}},
      {.name = "end invalid", .end = kInvalidTime, .pieces = {.end = "???"}},
      {.name = "duration null", .duration = kNullSpan, .pieces = {.duration = "???"},
       .valid = false},
      {.name = "duration invalid", .duration = kInvalidSpan, .pieces = {.duration = "???"},
       .valid = false},
      {.name = "duration with whole days",
       .duration = {1 + (2 * 3600 + 3 * 60 + 4) / kSecondsPerDay, KALVENOR_STATUS_VALID},
       .pieces = {.duration = "02:03:04"}},
      {.name = "duration of 90 minutes", .duration = {5400 / kSecondsPerDay, KALVENOR_STATUS_VALID},
       .pieces = {.duration = "01:30:00"}},
      {.name = "duration below 0", .duration = {-90 / kSecondsPerDay, KALVENOR_STATUS_VALID},
       .pieces = {.duration = "-00:01:30"}},
      {.name = "duration too large to show", .duration = {1e300, KALVENOR_STATUS_VALID},
       .pieces = {.duration = ""}},
      {.name = "start before day 0", .start = Field(1899, 12, 29, 6, 0, 0),
       .pieces = {.start = "29.12.1899 06:00:00"}},
      {.name = "start in year 812", .start = Field(812, 3, 4, 12, 0, 0), .pieces = {.start = "04.03.0812 12:00:00"}},
      {.name = "start on the first day", .start = Field(100, 1, 1, 0, 0, 0),
       .pieces = {.start = "01.01.0100 00:00:00"}},
      {.name = "end at the last second", .end = Field(9999, 12, 31, 23, 59, 59),
       .pieces = {.end = "31.12.9999 23:59:59"}},
      {.name = "amount 0", .amount = 0.0, .pieces = {.amount = "0.00"}},
      {.name = "amount rounds to 0", .amount = 0.004, .pieces = {.amount = "0.00"}},
      {.name = "amount of ten places", .amount = 1234567.5, .pieces = {.amount = "1234567.50"}},
      {.name = "amount wider than ten places", .amount = 1e20,
       .pieces = {.amount = "100000000000000000000.00"}},
      {.name = "amount below 0", .amount = -0.01, .pieces = {.amount = "???"}, .valid = false},
      {.name = "amount NaN", .amount = std::numeric_limits<double>::quiet_NaN(),
       .pieces = {.amount = "???"}, .valid = false},
      {.name = "amount +inf", .amount = kInf, .pieces = {.amount = "???"}, .valid = false},
      {.name = "amount -inf", .amount = -kInf, .pieces = {.amount = "???"}, .valid = false},
      {.name = "nothing usable", .start = kNullTime, .end = kInvalidTime, .duration = kNullSpan,
       .number = "", .called = "", .amount = -1.0,
       .pieces = {"???", "???", "???", "???", "???", "???"}, .valid = false},
  };
  for (const Case& c : cases) {
    // Starts out filled, so that a DescribeCall that appended instead of replacing would fail.
    std::string description = "left over from before";
    // The called number comes before the number here, though the text shows them the other way
    // round; swapping the two would still compile.
    const ParsedCall call{c.start, c.end, c.called, c.number, c.duration, c.amount};
    const bool valid = DescribeCall(call, ".", &description);
    EXPECT_EQ(valid, c.valid) << c.name;
    EXPECT_EQ(description, Describe(c.pieces)) << c.name;
  }
}

TEST_F(CallDescriptionTest, ValidCallIsDescribedByteForByte) {
  std::string description;
  ASSERT_TRUE(DescribeCall(ParsedCall{kStart, kEnd, "0987", "385", kDuration, 3.0}, ".", &description));
  EXPECT_EQ(description,
            "Broj: '385', Pozvano: '0987', Po\xE8" "etak: 01.12.2026 08:15:30, Kraj: 01.12.2026 "
            "08:20:37, Trajanje: 00:05:07, Iznos: 3.00");
}

// The amount shows the decimal point it is given, the locale's, whatever
// its length.
TEST_F(CallDescriptionTest, AmountShowsTheGivenDecimalPoint) {
  for (const char* point : {",", ".", "\xD9\xAB"}) {
    std::string description;
    ASSERT_TRUE(DescribeCall(ParsedCall{kStart, kEnd, "0987", "385", kDuration, 1234.5}, point, &description));
    // The amount is the last piece and holds no blank, so the text after the last blank is the
    // amount: 1234.5 with a comma gives 1234,50, with no grouping of thousands.
    EXPECT_EQ(description.substr(description.rfind(' ') + 1), std::string("1234") + point + "50") << point;
  }
}

}  // namespace
}  // namespace kalvenor
