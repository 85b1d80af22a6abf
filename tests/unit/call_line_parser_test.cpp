/*
 * Runs whole text lines through the call line parser and checks what reaches the host: the log
 * messages, the delivered call and their order. ParseLine feeds a line and a number prefix to the
 * parser with a RecordingHost's record, and the tests then read the host's logs, calls and event
 * sequence. Most inputs come from AocLine, which builds a valid line with chosen fields replaced,
 * and the bulk of them sit in the table made by Cases. Other tests cover NUL bytes, the time
 * stamped on the messages and state carried from one line to the next.
 */
#include "call_records/call_line_parser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/expected_texts.h"
#include "tests/support/parse_line.h"

namespace kalvenor {
namespace {

using testing::Days;
using testing::AocLine;
using testing::DayTime;
using testing::Describe;
using testing::HostEvent;
using testing::InvalidMessage;
using testing::kDec01;
using testing::kDec31;
using testing::kSecondsPerDay;
using testing::PacketMessage;
using testing::Pieces;
using testing::RecordedCall;
using testing::RecordingHost;
using testing::ScriptedEnv;
using testing::ValidMessage;

// A delivered line gives two messages and then the call, an invalid one gives three messages and
// no call, and a dropped one gives only the message with the raw line. Dropping depends on the
// flag field alone: anything but "false", in any letter case and with blanks around it allowed,
// drops the line, even an empty flag.
enum class Outcome { kDelivered, kInvalid, kDropped };

// What the host must receive for a delivered call; the valid call's values
// by default.
struct Delivered {
  std::string number = "385123456";
  std::string called = "0987654321";
  double start_date = kDec01;
  // The full start time, while start_date is the same day at midnight: 08:15:30 is 29730 seconds,
  // so this is 29730/86400 of a day later.
  double start = DayTime(kDec01, 8, 15, 30);
  double duration_days = 307 / kSecondsPerDay;
  double amount = 12.5;
};

struct Case {
  std::string name;
  // Fields count from 0 and are separated by bars: 3 is the start, 4 the end, 12 the called
  // number, 13 the number, 22 the flag, 23 the duration and 25 the amount. The parser does not
  // read the field behind the last bar, so field n needs n + 1 bars. With 23 bars the flag is
  // tested but the duration is not read, which makes the call invalid; with 24 or 25 the call is
  // delivered with amount 0.
  std::string line;
  // Cut from the front of the number, but only if something is left: with prefix 385, "3851"
  // becomes "1" while "385" stays whole. Letter case is ignored for ASCII letters only, so "ab"
  // matches "AB12" but the byte C8 does not match E8, although they differ by the same bit. The
  // called number is never cut.
  std::string prefix;
  Outcome outcome;
  Pieces pieces;  // the description, unless the line is dropped
  Delivered call;  // only for a delivered call
};

std::vector<Case> Cases() {
  std::string high;
  // Counts in int because a char may be signed and could then never reach 128, let alone 256.
  for (int b = 128; b < 256; ++b) high.push_back(static_cast<char>(b));
  // The reversed copy makes the two numbers differ, so a parser that swapped them would be caught.
  const std::string high_reversed(high.rbegin(), high.rend());
  // A duration is minutes, then seconds after the first colon, and a second colon ends it: 1:02:03
  // is 62 seconds, 70:75 is 4200 + 75 = 4275, and 2:-30 is 120 - 30 = 90. An amount has its
  // decimals after a comma or a hash; a point ends it, so 12.50 is read as 12. Text without digits
  // counts as 0 in both. An amount that overflows, like 1e999, is unusable, while 1e-999 becomes
  // 0.
  return {
      {"full valid line", AocLine(), "", Outcome::kDelivered, {}, {}},
      {"more fields than read", AocLine({}, 32), "", Outcome::kDelivered, {}, {}},
      {"unread fields hold anything",
       AocLine({{0, "false"}, {1, "2026-01-01 00:00:00"}, {5, "true"}, {11, ":"}, {14, "nan"},
                {21, "TRUE"}, {24, "-7"}, {26, "x:y"}}),
       "", Outcome::kDelivered, {}, {}},

      // Too few fields.
      {"22 bars: the flag is never tested", AocLine({{22, "true"}}, 22), "", Outcome::kInvalid,
       {.duration = "???", .amount = "0.00"}, {}},
      {"23 bars: flag tested, duration not read", AocLine({}, 23), "", Outcome::kInvalid,
       {.duration = "???", .amount = "0.00"}, {}},
      {"23 bars with another flag", AocLine({{22, "true"}}, 23), "", Outcome::kDropped, {}, {}},
      {"24 bars: amount never read", AocLine({}, 24), "", Outcome::kDelivered,
       {.amount = "0.00"}, {.amount = 0.0}},
      {"25 bars: amount after the last bar", AocLine({{25, "99,99"}}, 25), "",
       Outcome::kDelivered, {.amount = "0.00"}, {.amount = 0.0}},
      {"empty line", "", "", Outcome::kInvalid,
       {"???", "???", "???", "???", "???", "0.00"}, {}},
      {"line without a bar", "2026-12-01 08:15:30", "", Outcome::kInvalid,
       {"???", "???", "???", "???", "???", "0.00"}, {}},
      {"line with one bar", "false|5:07", "", Outcome::kInvalid,
       {"???", "???", "???", "???", "???", "0.00"}, {}},

      // The flag field.
      {"flag in capitals", AocLine({{22, "FALSE"}}), "", Outcome::kDelivered, {}, {}},
      {"flag in mixed case with blanks", AocLine({{22, " \tFaLsE  "}}), "", Outcome::kDelivered,
       {}, {}},
      {"flag true", AocLine({{22, "true"}}), "", Outcome::kDropped, {}, {}},
      {"flag empty", AocLine({{22, ""}}), "", Outcome::kDropped, {}, {}},
      {"flag of blanks", AocLine({{22, "   "}}), "", Outcome::kDropped, {}, {}},
      {"flag longer than false", AocLine({{22, "falsey"}}), "", Outcome::kDropped, {}, {}},
      {"flag 0", AocLine({{22, "0"}}), "", Outcome::kDropped, {}, {}},

      // Date-time texts.
      {"start with points and a letter", AocLine({{3, "2026.12.01T08.15.30"}}), "",
       Outcome::kDelivered, {}, {}},
      {"start with slashes", AocLine({{3, "2026/12/01/08/15/30"}}), "", Outcome::kDelivered, {},
       {}},
      {"start with text behind it", AocLine({{3, "2026-12-01 08:15:30.999+01:00"}}), "",
       Outcome::kDelivered, {}, {}},
      {"start with blanks around it", AocLine({{3, "  2026-12-01 08:15:30\t"}}), "",
       Outcome::kDelivered, {}, {}},
      {"start date only", AocLine({{3, "2026-12-01"}}), "", Outcome::kDelivered,
       {.start = "01.12.2026 00:00:00"}, {.start = kDec01}},
      {"start in month 13", AocLine({{3, "2026-13-01 08:15:30"}}), "", Outcome::kInvalid,
       {.start = "???"}, {}},
      {"start on 29 February of a common year", AocLine({{3, "2026-02-29 08:15:30"}}), "",
       Outcome::kInvalid, {.start = "???"}, {}},
      {"start at hour 24", AocLine({{3, "2026-12-01 24:00:00"}}), "", Outcome::kInvalid,
       {.start = "???"}, {}},
      {"start empty", AocLine({{3, ""}}), "", Outcome::kInvalid, {.start = "???"}, {}},
      {"start of blanks", AocLine({{3, "   "}}), "", Outcome::kInvalid, {.start = "???"}, {}},
      {"end in month 13 still delivered", AocLine({{4, "2026-13-01 08:20:37"}}), "",
       Outcome::kDelivered, {.end = "???"}, {}},
      {"end empty still delivered", AocLine({{4, ""}}), "", Outcome::kDelivered, {.end = "???"},
       {}},
      // The end on the start's day, on another day, and with a start that is not valid.
      {"end at hour 24 of the start's day", AocLine({{4, "2026-12-01 24:00:00"}}), "",
       Outcome::kDelivered, {.end = "???"}, {}},
      {"end on the next day", AocLine({{4, "2026-12-02 00:00:05"}}), "", Outcome::kDelivered,
       {.end = "02.12.2026 00:00:05"}, {}},
      {"end on 29 February of a common year", AocLine({{4, "2026-02-29 08:20:37"}}), "",
       Outcome::kDelivered, {.end = "???"}, {}},
      {"end on the day of a start at hour 24",
       AocLine({{3, "2026-12-01 24:00:00"}, {4, "2026-12-01 08:20:37"}}), "", Outcome::kInvalid,
       {.start = "???"}, {}},
      {"end at minute 60 of the day of a start at hour 24",
       AocLine({{3, "2026-12-01 24:00:00"}, {4, "2026-12-01 08:60:37"}}), "", Outcome::kInvalid,
       {.start = "???", .end = "???"}, {}},
      {"start at 23:59:59", AocLine({{3, "2026-12-31 23:59:59"}}), "", Outcome::kDelivered,
       {.start = "31.12.2026 23:59:59"},
       {.start_date = kDec31, .start = DayTime(kDec31, 23, 59, 59)}},

      // Duration texts.
      {"duration 90", AocLine({{23, "90"}}), "", Outcome::kDelivered, {.duration = "01:30:00"},
       {.duration_days = 5400 / kSecondsPerDay}},
      {"duration 1:02:03", AocLine({{23, "1:02:03"}}), "", Outcome::kDelivered,
       {.duration = "00:01:02"}, {.duration_days = 62 / kSecondsPerDay}},
      {"duration :30", AocLine({{23, ":30"}}), "", Outcome::kDelivered, {.duration = "00:00:30"},
       {.duration_days = 30 / kSecondsPerDay}},
      {"duration 70:75", AocLine({{23, "70:75"}}), "", Outcome::kDelivered,
       {.duration = "01:11:15"}, {.duration_days = 4275 / kSecondsPerDay}},
      {"duration empty", AocLine({{23, ""}}), "", Outcome::kDelivered, {.duration = "00:00:00"},
       {.duration_days = 0.0}},
      {"duration without digits", AocLine({{23, "abc"}}), "", Outcome::kDelivered,
       {.duration = "00:00:00"}, {.duration_days = 0.0}},
      {"duration -5", AocLine({{23, "-5"}}), "", Outcome::kDelivered, {.duration = "-00:05:00"},
       {.duration_days = -300 / kSecondsPerDay}},
      {"duration 2:-30", AocLine({{23, "2:-30"}}), "", Outcome::kDelivered,
       {.duration = "00:01:30"}, {.duration_days = 90 / kSecondsPerDay}},
      {"duration -1:-1", AocLine({{23, "-1:-1"}}), "", Outcome::kDelivered,
       {.duration = "-00:01:01"}, {.duration_days = -61 / kSecondsPerDay}},
      {"duration of 24 h 30 min", AocLine({{23, "1470"}}), "", Outcome::kDelivered,
       {.duration = "00:30:00"}, {.duration_days = 1.0208333333333333}},

      // The prefix.
      {"prefix stripped", AocLine(), "385", Outcome::kDelivered, {.number = "'123456'"},
       {.number = "123456"}},
      {"number one longer than the prefix", AocLine({{13, "3851"}}), "385", Outcome::kDelivered,
       {.number = "'1'"}, {.number = "1"}},
      {"number equal to the prefix", AocLine({{13, "385"}}), "385", Outcome::kDelivered,
       {.number = "'385'"}, {.number = "385"}},
      {"number shorter than the prefix", AocLine({{13, "38"}}), "385", Outcome::kDelivered,
       {.number = "'38'"}, {.number = "38"}},
      {"prefix in other letter case", AocLine({{13, "AB12"}}), "ab", Outcome::kDelivered,
       {.number = "'12'"}, {.number = "12"}},
      {"prefix not at the start", AocLine({{13, "1385"}}), "385", Outcome::kDelivered,
       {.number = "'1385'"}, {.number = "1385"}},
      {"called number keeps the prefix", AocLine({{12, "385999"}}), "385", Outcome::kDelivered,
       {.number = "'123456'", .called = "'385999'"}, {.number = "123456", .called = "385999"}},
      {"empty prefix", AocLine(), "", Outcome::kDelivered, {}, {}},
      {"prefix of a high byte", AocLine({{13, "\xE8" "77"}}), "\xE8", Outcome::kDelivered,
       {.number = "'77'"}, {.number = "77"}},
      {"high-byte prefix in other case is not folded", AocLine({{13, "\xE8" "77"}}), "\xC8",
       Outcome::kDelivered, {.number = "'\xE8" "77'"}, {.number = "\xE8" "77"}},

      // Number texts.
      {"bytes 128 to 255 in the numbers", AocLine({{13, high}, {12, high_reversed}}), "",
       Outcome::kDelivered, {.number = "'" + high + "'", .called = "'" + high_reversed + "'"},
       {.number = high, .called = high_reversed}},
      {"number with blanks around it", AocLine({{13, "  385123456 \t"}}), "",
       Outcome::kDelivered, {}, {}},
      {"number with a blank inside", AocLine({{13, "385 123"}}), "", Outcome::kDelivered,
       {.number = "'385 123'"}, {.number = "385 123"}},
      {"number of blanks", AocLine({{13, "   "}}), "", Outcome::kInvalid, {.number = "???"}, {}},
      {"called number empty", AocLine({{12, ""}}), "", Outcome::kInvalid, {.called = "???"}, {}},

      // Amounts (default locale).
      {"amount nan", AocLine({{25, "nan"}}), "", Outcome::kInvalid, {.amount = "???"}, {}},
      {"amount NaN", AocLine({{25, "NaN"}}), "", Outcome::kInvalid, {.amount = "???"}, {}},
      {"amount inf", AocLine({{25, "inf"}}), "", Outcome::kInvalid, {.amount = "???"}, {}},
      {"amount infinity", AocLine({{25, "infinity"}}), "", Outcome::kInvalid, {.amount = "???"},
       {}},
      {"amount INFINITY", AocLine({{25, " INFINITY"}}), "", Outcome::kInvalid,
       {.amount = "???"}, {}},
      {"amount 1e999", AocLine({{25, "1e999"}}), "", Outcome::kInvalid, {.amount = "???"}, {}},
      {"amount -1", AocLine({{25, "-1"}}), "", Outcome::kInvalid, {.amount = "???"}, {}},
      {"amount -0,01", AocLine({{25, "-0,01"}}), "", Outcome::kInvalid, {.amount = "???"}, {}},
      {"amount 0", AocLine({{25, "0"}}), "", Outcome::kDelivered, {.amount = "0.00"},
       {.amount = 0.0}},
      {"amount empty", AocLine({{25, ""}}), "", Outcome::kDelivered, {.amount = "0.00"},
       {.amount = 0.0}},
      {"amount without digits", AocLine({{25, "abc"}}), "", Outcome::kDelivered,
       {.amount = "0.00"}, {.amount = 0.0}},
      {"amount with blanks", AocLine({{25, "  7,5 "}}), "", Outcome::kDelivered,
       {.amount = "7.50"}, {.amount = 7.5}},
      {"amount with exponent", AocLine({{25, "1,5e2"}}), "", Outcome::kDelivered,
       {.amount = "150.00"}, {.amount = 150.0}},
      {"amount wider than ten places", AocLine({{25, "123456789012,25"}}), "",
       Outcome::kDelivered, {.amount = "123456789012.25"}, {.amount = 123456789012.25}},
      {"amount 1e-999", AocLine({{25, "1e-999"}}), "", Outcome::kDelivered, {.amount = "0.00"},
       {.amount = 0.0}},
      {"amount with a point", AocLine({{25, "12.50"}}), "", Outcome::kDelivered,
       {.amount = "12.00"}, {.amount = 12.0}},
      {"amount with a hash", AocLine({{25, "12#50"}}), "", Outcome::kDelivered,
       {.amount = "12.50"}, {.amount = 12.5}},
      {"amount in hex", AocLine({{25, "0x10"}}), "", Outcome::kDelivered, {.amount = "0.00"},
       {.amount = 0.0}},
  };
}

// Expects a call that was in fact delivered; the caller must have made sure of that. The name goes
// into each failure message, since all table rows share one test.
void ExpectDelivered(const RecordedCall& got, const Delivered& want, const std::string& name) {
  EXPECT_EQ(got.kind, 105) << name;
  EXPECT_EQ(got.start_date.nStatus, KALVENOR_STATUS_VALID) << name;
  EXPECT_DOUBLE_EQ(Days(got.start_date), want.start_date) << name;
  EXPECT_EQ(got.start.nStatus, KALVENOR_STATUS_VALID) << name;
  EXPECT_DOUBLE_EQ(Days(got.start), want.start) << name;
  EXPECT_EQ(got.duration.nStatus, KALVENOR_STATUS_VALID) << name;
  // The duration is compared with an absolute tolerance of 1e-12 days, under a microsecond. It
  // absorbs the rounding of the division by the seconds of a day, yet a duration wrong by one
  // second, about 1.2e-5 days, still fails.
  EXPECT_NEAR(Days(got.duration), want.duration_days, 1e-12) << name;
  EXPECT_EQ(got.number, want.number) << name;
  EXPECT_EQ(got.reserved, 0) << name;
  EXPECT_DOUBLE_EQ(got.amount, want.amount) << name;
  EXPECT_EQ(got.called, want.called) << name;
}

// GoogleTest builds a new fixture object for each test, so the scripted environment is set up
// before SetUp runs, is torn down after the test, and is not shared between tests.
class CallLineParserTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr); }

  testing::ScopedScriptedEnv scripted_;
};

// Expected values are written out here instead of being taken from AocLine and Describe, so that
// an error in those helpers cannot cancel out one in the parser.
TEST_F(CallLineParserTest, ValidLineIsLoggedDescribedAndDeliveredByteForByte) {
  const std::string line =
      "AOC|1|2|2026-12-01 08:15:30|2026-12-01 08:20:37|5|6|7|8|9|10|11|0987654321|385123456|"
      "14|15|16|17|18|19|20|21|false|5:07|24|12,50|26";
  RecordingHost host;
  testing::ParseLine(host.record(), line, "");

  // One letter per event, in order: L for a log message, C for a call. Both messages must come
  // before the delivery. The assertion is fatal because the lines below take the first call.
  ASSERT_EQ(host.Sequence(), "LLC");
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // further macro arguments.
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{
                             testing::kPacketHead + line,
                             std::string(testing::kValidHead) + "Broj: '385123456', Pozvano: '0987654321', "
                             "Po\xE8" "etak: 01.12.2026 08:15:30, Kraj: 01.12.2026 08:20:37, "
                             "Trajanje: 00:05:07, Iznos: 12.50"}));
  const RecordedCall call = host.Calls().at(0);
  EXPECT_EQ(call.kind, 105);
  EXPECT_EQ(call.start_date.nStatus, KALVENOR_STATUS_VALID);
  // Dates count in days with day 0 on 30 December 1899, which makes 1 December 2026 day 46357. The
  // comparison is exact because start_date must have no time of day left in it.
  EXPECT_EQ(Days(call.start_date), 46357.0);
  EXPECT_EQ(call.start.nStatus, KALVENOR_STATUS_VALID);
  EXPECT_DOUBLE_EQ(Days(call.start), 46357.0 + 29730.0 / 86400.0);
  EXPECT_EQ(call.duration.nStatus, KALVENOR_STATUS_VALID);
  EXPECT_DOUBLE_EQ(Days(call.duration), 307.0 / 86400.0);
  EXPECT_EQ(call.number, "385123456");
  EXPECT_EQ(call.reserved, 0);
  EXPECT_EQ(call.amount, 12.5);
  EXPECT_EQ(call.called, "0987654321");
}

// The messages are built as Format builds "%s" with a C string: a NUL byte
// in the line ends the text put in, and what the format has after the %s
// still follows.
TEST_F(CallLineParserTest, ANulByteEndsTheTextOfEveryMessage) {
  // The length of 5 keeps the bytes behind the NUL, so the parser really gets "09", a NUL and
  // "87".
  const std::string called("09\0" "87", 5);
  for (const bool valid : {true, false}) {
    // An empty start makes the second line invalid without touching the field that holds the NUL.
    const std::string line = valid ? AocLine({{12, called}}) : AocLine({{12, called}, {3, ""}});
    // The NUL sits in field 12, so the logged line breaks off before the number and the flag. Both
    // are still read: the NUL shortens what is shown, not what is parsed.
    const std::string before_nul = line.substr(0, line.find('\0'));
    RecordingHost host;
    testing::ParseLine(host.record(), line, "");
    const std::vector<std::string> logs = host.Logs();
    ASSERT_EQ(logs.size(), valid ? 2u : 3u) << valid;
    EXPECT_EQ(logs[0], testing::kPacketHead + before_nul) << valid;
    // The called number's closing quote and all later pieces are gone, because the NUL comes
    // inside the description as well.
    EXPECT_EQ(logs[1], std::string(valid ? testing::kValidHead : testing::kInvalidHead) + "Broj: '385123456', Pozvano: '09")
        << valid;
    if (valid) {
      ASSERT_EQ(host.Calls().size(), 1u);
      EXPECT_EQ(host.Calls()[0].called, "09");
    } else {
      EXPECT_EQ(logs[2], "(" + before_nul + ")");
    }
  }
}

// A number or called number counts as the host receives it, up to its first
// NUL byte: one that is empty there makes the call invalid, and the prefix
// rule measures the number there too, so a number that is only the prefix
// and a NUL keeps its prefix.
TEST_F(CallLineParserTest, NumbersAreJudgedUpToTheirFirstNulByte) {
  using namespace std::string_literals;
  // The s suffix keeps NUL bytes inside a literal, where a conversion from a C string would stop
  // at the first. "\0" stands apart from "385123" because the digit 3 would otherwise join the
  // octal escape.
  const struct {
    const char* name;
    int field;
    std::string text;
    std::string prefix;
    const char* delivered_number;  // null: the call is invalid
    // For the delivered rows this is only the start of the text, such as "Broj: '385": the number
    // is the first piece, and its NUL ends the message before the closing quote.
    std::string description;       // the description as the log shows it
  } cases[] = {
      {"called starts with a NUL", 12, "\0abc"s, "", nullptr, Describe({.called = "???"})},
      {"called is a NUL", 12, "\0"s, "", nullptr, Describe({.called = "???"})},
      {"number starts with a NUL", 13, "\0abc"s, "", nullptr, Describe({.number = "???"})},
      {"number starts with a NUL, with a prefix", 13, "\0" "385123"s, "385", nullptr,
       Describe({.number = "???"})},
      {"number is the prefix and a NUL", 13, "385\0"s, "385", "385", "Broj: '385"},
      {"number is the prefix, a NUL and more", 13, "385\0abc"s, "385", "385", "Broj: '385"},
      {"number is the prefix in capitals, a NUL and more", 13, "AB\0c"s, "ab", "AB", "Broj: 'AB"},
      {"number is longer than the prefix before its NUL", 13, "3851\0x"s, "385", "1", "Broj: '1"},
  };
  for (const auto& c : cases) {
    const std::string line = AocLine({{c.field, c.text}});
    // What the log can show of the raw line, which ends at the first NUL.
    const std::string before_nul = line.substr(0, line.find('\0'));
    RecordingHost host;
    testing::ParseLine(host.record(), line, c.prefix);
    const std::vector<std::string> logs = host.Logs();
    if (c.delivered_number == nullptr) {
      EXPECT_TRUE(host.Calls().empty()) << c.name;
      ASSERT_EQ(logs.size(), 3u) << c.name;
      EXPECT_EQ(logs[1], InvalidMessage(c.description)) << c.name;
      EXPECT_EQ(logs[2], "(" + before_nul + ")") << c.name;
    } else {
      ASSERT_EQ(host.Calls().size(), 1u) << c.name;
      EXPECT_EQ(host.Calls()[0].number, c.delivered_number) << c.name;
      ASSERT_EQ(logs.size(), 2u) << c.name;
      // The whole message must match, so anything logged behind the NUL would fail here.
      EXPECT_EQ(logs[1], ValidMessage(c.description)) << c.name;
    }
  }
}

// Each row gets a host of its own, so the sequence and the logs belong to that line alone.
TEST_F(CallLineParserTest, EveryCaseLogsAndDeliversWhatItMust) {
  for (const Case& c : Cases()) {
    RecordingHost host;
    testing::ParseLine(host.record(), c.line, c.prefix);
    const std::vector<std::string> logs = host.Logs();
    switch (c.outcome) {
      case Outcome::kDropped:
        // For a dropped line the row's pieces and call play no part; the raw line is the only
        // trace it leaves.
        EXPECT_EQ(host.Sequence(), "L") << c.name;
        EXPECT_EQ(logs, std::vector<std::string>{PacketMessage(c.line)}) << c.name;
        break;
      case Outcome::kInvalid:
        EXPECT_EQ(host.Sequence(), "LLL") << c.name;
        // The third message repeats the raw line in parentheses, so an invalid line is logged
        // twice, before and after its description.
        EXPECT_EQ(logs, (std::vector<std::string>{PacketMessage(c.line),
                                                  InvalidMessage(Describe(c.pieces)),
                                                  "(" + c.line + ")"}))
            << c.name;
        break;
      case Outcome::kDelivered:
        // Fatal, unlike the checks of the other outcomes, since the first call is taken below; a
        // failure here also ends the remaining rows.
        ASSERT_EQ(host.Sequence(), "LLC") << c.name;
        EXPECT_EQ(logs, (std::vector<std::string>{PacketMessage(c.line),
                                                  ValidMessage(Describe(c.pieces))}))
            << c.name;
        ExpectDelivered(host.Calls().at(0), c.call, c.name);
        break;
    }
  }
}

TEST_F(CallLineParserTest, EmptyLineLogsEveryValueUnusableAndEmptyParentheses) {
  RecordingHost host;
  testing::ParseLine(host.record(), "", "385");
  EXPECT_EQ(host.Logs(), (std::vector<std::string>{
                             testing::kPacketHead,
                             std::string(testing::kInvalidHead) + "Broj: ???, Pozvano: ???, "
                             "Po\xE8" "etak: ???, Kraj: ???, Trajanje: ???, Iznos: 0.00",
                             "()"}));
  EXPECT_TRUE(host.Calls().empty());
}

TEST_F(CallLineParserTest, RawLineIsLoggedUntrimmed) {
  // The added blanks fall into the first and last fields, which are not read, and the flag "true"
  // drops the line, leaving just the one message to compare.
  const std::string line = "  \t" + AocLine({{22, "true"}}) + " \t";
  RecordingHost host;
  testing::ParseLine(host.record(), line, "");
  EXPECT_EQ(host.Logs(), std::vector<std::string>{testing::kPacketHead + line});
}

TEST_F(CallLineParserTest, EveryMessageOfALineCarriesItsEntryTime) {
  // Each reading of the clock moves it on, so a message that took a reading
  // of its own would carry a later time than the line's first message.
  scripted_.env().SetStepPerReading(7);
  // The first reading gives 100 and each later one 7 more, so three lines that read the clock once
  // each are stamped 100, 107 and 114.
  scripted_.env().SetSeconds(100);
  RecordingHost host;
  testing::ParseLine(host.record(), AocLine(), "");                // valid: two messages
  testing::ParseLine(host.record(), AocLine({{12, ""}}), "");      // invalid: three messages
  testing::ParseLine(host.record(), AocLine({{22, "true"}}), "");  // dropped: one message

  const std::vector<HostEvent> logs = host.LogEvents();
  // Two messages for the valid line, three for the invalid one and one for the dropped one; the
  // indices below follow from these counts.
  ASSERT_EQ(logs.size(), 6u);
  const int first_line[] = {0, 1};
  const int second_line[] = {2, 3, 4};
  for (int i : first_line) {
    EXPECT_EQ(Days(logs[i].time), Days(ScriptedEnv::At(100))) << "message " << i;
    EXPECT_EQ(logs[i].time.nStatus, KALVENOR_STATUS_VALID) << "message " << i;
  }
  for (int i : second_line) EXPECT_EQ(Days(logs[i].time), Days(ScriptedEnv::At(107))) << i;
  EXPECT_EQ(Days(logs[5].time), Days(ScriptedEnv::At(114)));
  // One reading per line, whatever number of messages it logs; this also catches a reading whose
  // value is thrown away.
  EXPECT_EQ(scripted_.env().readings(), 3);
}

TEST_F(CallLineParserTest, NothingSurvivesFromOneLineToTheNext) {
  RecordingHost host;
  testing::ParseLine(host.record(), AocLine(), "");
  // Three bars end fields 0 to 2 only, so none of the fields that are used is read. Any value in
  // this line's description would have to come from the line before.
  testing::ParseLine(host.record(), "|||", "");
  EXPECT_EQ(host.Logs().back(), "(|||)");
  // Messages 0 and 1 belong to the first line and message 2 is the second line's raw text, so its
  // description is message 3.
  EXPECT_EQ(host.Logs().at(3), InvalidMessage(Describe({"???", "???", "???", "???", "???",
                                                        "0.00"})));
  // Still the first line's call alone: the second line must not deliver it again.
  EXPECT_EQ(host.Calls().size(), 1u);
}

}  // namespace
}  // namespace kalvenor
