// The amount rule under the default locale and under a decimal-comma locale.
// The driver never sets a locale; the test sets it around each case, as a
// host process would, and puts "C" back afterwards.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "call_records/call_line_parser.h"
#include "call_records/field_readers.h"
#include "platform/types/text.h"
#include "tests/support/recording_host.h"
#include "tests/support/scripted_env.h"
#include "tests/support/aoc_line_builder.h"
#include "tests/support/parse_line.h"

namespace kalvenor {
namespace {

using testing::AocLine;
using testing::Describe;
using testing::RecordingHost;
using testing::ValidMessage;

constexpr char kCommaLocale[] = "hr_HR.UTF-8";

struct AmountCase {
  const char* text;
  double value;
};

// The amount field as written in the line, the text expected in the log message, and the number
// expected in the call record callback.
struct ShownCase {
  const char* field;
  const char* shown;
  double delivered;
};

class AmountLocaleTest : public ::testing::Test {
 protected:
  // The locale belongs to the whole process, so a comma locale left behind would change later
  // tests. TearDown also runs after a failed assertion or a skip.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // Works under the locale already in force; the locale argument only labels failures.
  static void ExpectAmounts(const std::vector<AmountCase>& cases, const char* locale) {
    const std::string_view decimal_point = platform::LocaleDecimalPoint();
    const bool comma = DecimalCommaInUse(decimal_point);
    for (const AmountCase& c : cases) {
      EXPECT_DOUBLE_EQ(ReadAmountText(c.text, comma, platform::SeparatorOf(decimal_point)), c.value)
          << "'" << c.text << "' under " << locale;
    }
  }

  // Takes the amount through the whole path: a line with it in field 25 is parsed, then both the
  // logged text and the delivered number are checked.
  static void ExpectShown(const std::vector<ShownCase>& cases, const char* locale) {
    for (const ShownCase& c : cases) {
      const std::string line = AocLine({{25, c.field}});
      RecordingHost host;
      testing::ParseLine(host.record(), line, "");
      // Stops the helper here, since Calls()[0] below needs an element. ASSERT leaves only this
      // function, not the test that called it.
      ASSERT_EQ(host.Calls().size(), 1u) << "'" << c.field << "' under " << locale;
      EXPECT_EQ(host.Logs().at(1), ValidMessage(Describe({.amount = c.shown})))
          << "'" << c.field << "' under " << locale;
      EXPECT_DOUBLE_EQ(host.Calls()[0].amount, c.delivered)
          << "'" << c.field << "' under " << locale;
    }
  }

  // Each test gets a new fixture object, so the scripted clock starts from its base time every
  // time.
  testing::ScopedScriptedEnv scripted_;
};

TEST_F(AmountLocaleTest, DecimalPointLocaleReadsTheCommaAsTheSeparator) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_FALSE(DecimalCommaInUse(platform::LocaleDecimalPoint()));
  // Point and comma change places before the number is read, and # becomes the decimal separator.
  // "12,50" turns into "12.50" and gives 12.5; "12.50" turns into "12,50", where reading stops at
  // the comma and gives 12. "1.234,5" becomes "1,234.5" and gives 1.
  ExpectAmounts({{"12,50", 12.5},
                 {"12.50", 12.0},
                 {"12#50", 12.5},
                 {"1.234,5", 1.0},
                 {"-3,25", -3.25},
                 {"1,5e2", 150.0}},
                "C");
  ExpectShown({{"12,50", "12.50", 12.5}, {"12.50", "12.00", 12.0}, {"12#50", "12.50", 12.5}},
              "C");
}

TEST_F(AmountLocaleTest, DecimalCommaLocaleReadsThePointAsTheSeparator) {
  // A null result leaves the current locale unchanged, so going on would test the wrong one.
  if (std::setlocale(LC_ALL, kCommaLocale) == nullptr) {
    GTEST_SKIP() << "locale " << kCommaLocale << " is not installed (scripts/setup.sh generates it)";
  }
  EXPECT_TRUE(DecimalCommaInUse(platform::LocaleDecimalPoint()));
  // The mirror image: here "12,50" becomes "12.50", and reading stops at the point, which this
  // locale does not take as its separator.
  ExpectAmounts({{"12,50", 12.0},
                 {"12.50", 12.5},
                 {"12#50", 12.5},
                 {"1,234.5", 1.0},
                 {"-3.25", -3.25},
                 {"1.5e2", 150.0}},
                kCommaLocale);
  ExpectShown({{"12.50", "12,50", 12.5}, {"12,50", "12,00", 12.0}, {"12#50", "12,50", 12.5}},
              kCommaLocale);
}

TEST_F(AmountLocaleTest, NonFiniteAmountsAreUnusableUnderEitherLocale) {
  for (const char* locale : {"C", kCommaLocale}) {
    // A locale that is not installed is passed over, so the "C" round still counts.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    // The first two are words that strtod accepts as numbers; 1e999 is beyond the range of a
    // double and overflows to infinity. Each must leave log messages but no delivered call.
    for (const char* field : {"nan", "inf", "1e999"}) {
      const std::string line = AocLine({{25, field}});
      RecordingHost host;
      testing::ParseLine(host.record(), line, "");
      EXPECT_TRUE(host.Calls().empty()) << field << " under " << locale;
      EXPECT_EQ(host.Logs().size(), 3u) << field << " under " << locale;
    }
  }
}

// An amount too small for a double reads as 0, or as the nearest denormal
// (what strtod gives for the exchanged text), never as an infinity, under
// either locale and in every way of writing it.
TEST_F(AmountLocaleTest, TinyAmountsUnderflowInsteadOfReadingAsInfinity) {
  for (const char* locale : {"C", kCommaLocale}) {
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    const bool comma = DecimalCommaInUse(platform::LocaleDecimalPoint());
    // The separator that the exchange turns into the locale's own.
    const std::string sep = comma ? "." : ",";
    // The smallest denormal is about 4.9e-324. With 330 zeros after the separator, "1e1" stands
    // for 1e-331 times 10, or 1e-330, which reads as 0.
    const std::string zeros(330, '0');
    const struct {
      const char* name;
      std::string field;
    } cases[] = {
        {"0, 330 zeros 1e1", "0" + sep + zeros + "1e1"},
        {"0, 330 zeros 1E+1", "0" + sep + zeros + "1E+1"},
        {"0# 330 zeros 1e1", "0#" + zeros + "1e1"},
        {"000, 330 zeros 9e-5", "000" + sep + zeros + "9e-5"},
        {"1e-400", "1e-400"},
        {"0,0001e-330", "0" + sep + "0001e-330"},
        {"0, 318 zeros 5e1 (a denormal)", "0" + sep + std::string(318, '0') + "5e1"},
        {"0, 400 zeros 1e80", "0" + sep + std::string(400, '0') + "1e80"},
    };
    for (const auto& c : cases) {
      const std::string line = AocLine({{25, c.field}});
      RecordingHost host;
      testing::ParseLine(host.record(), line, "");
      ASSERT_EQ(host.Calls().size(), 1u) << c.name << " under " << locale;
      // Shown with two decimals, so denormals and true zeros look the same here; the exact check
      // on the delivered number tells them apart.
      EXPECT_EQ(host.Logs().at(1), ValidMessage(Describe({.amount = comma ? "0,00" : "0.00"})))
          << c.name << " under " << locale;
      std::string exchanged = c.field;
      // Repeats the exchange in one pass, so a swapped character is not swapped back. Under "C",
      // "0,0001e-330" becomes "0.0001e-330" and "0#" becomes "0."; under the comma locale the
      // results have a comma.
      for (char& ch : exchanged) ch = ch == '.' ? ',' : ch == ',' ? '.' : ch == '#' ? sep == "," ? '.' : ',' : ch;
      // strtod follows the locale in force, so this must run before the locale changes again.
      const double expected = std::strtod(exchanged.c_str(), nullptr);
      // Checks the expected value itself; without this, two infinities would compare equal below.
      EXPECT_FALSE(std::isinf(expected)) << c.name << " under " << locale;
      // Exact on purpose: EXPECT_DOUBLE_EQ allows a few units in the last place, which near zero
      // would accept the smallest denormals as 0.
      EXPECT_EQ(host.Calls()[0].amount, expected) << c.name << " under " << locale;
    }
  }
}

}  // namespace
}  // namespace kalvenor
