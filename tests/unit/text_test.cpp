#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace kalvenor::platform {
namespace {

TEST(TextTest, ReadIntFollowsAtoi) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},         {"  -17x", -17}, {"+5", 5},        {"\t\n 9", 9},   {"", 0},
      {"abc", 0},         {"-", 0},        {"+-3", 0},       {"007", 7},      {"12:30", 12},
      {"2147483647", 2147483647},          {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},    {"-99999999999999999999", -2147483647 - 1},
      {"99999999999999999999", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadInt(c.text), c.value) << "'" << c.text << "'";
}

TEST(TextTest, ReadDoubleReadsDecimalNotationOnly) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12.5", 12.5},    {"  -0.25", -0.25}, {"+3", 3.0},       {"1e3", 1000.0},  {"1E-2", 0.01},
      {"2e", 2.0},       {"2e+", 2.0},       {".5", 0.5},       {"5.", 5.0},      {".", 0.0},
      {"", 0.0},         {"abc", 0.0},       {"12,5", 12.0},    {"0x10", 0.0},    {"nan", 0.0},
      {"inf", 0.0},      {"1e-400", 0.0},    {"00012.50", 12.5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ReadDouble(c.text), c.value) << "'" << c.text << "'";
  EXPECT_TRUE(std::isinf(ReadDouble("1e999"))) << "1e999";
  EXPECT_TRUE(std::isinf(ReadDouble("-123456789e400"))) << "-123456789e400";
  EXPECT_DOUBLE_EQ(ReadDouble(std::string(400, '0') + "1.5"), 1.5);
}

TEST(TextTest, TrimUsesLocaleWhiteSpace) {
  EXPECT_EQ(Trim(" \t\r\n\v\fx y \t"), "x y");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimLeft("  12.50"), "12.50");
  EXPECT_EQ(TrimLeft("12 "), "12 ");
}

TEST(TextTest, EqualsIgnoreCaseInTheDefaultLocale) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"false", "FALSE", true}, {"False", "false", true}, {"false", "fals", false},
      {"https://", "HTTPS://", true}, {"385", "385", true}, {"", "", true}, {"a", "", false},
      {"\xE8", "\xE8", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << "'" << c.a << "' vs '" << c.b << "'";
  }
}

TEST(TextTest, FormatGrowsPastItsSmallBuffer) {
  const std::string long_text(5000, 'x');
  EXPECT_EQ(Format("<%s>", long_text.c_str()), "<" + long_text + ">");
  EXPECT_EQ(Format("%d|%s", -7, "a"), "-7|a");
}

TEST(TextTest, ReplaceAllExchangesSeparators) {
  std::string text = "1.234,50";
  ReplaceAll(&text, ',', '#');
  ReplaceAll(&text, '.', ',');
  ReplaceAll(&text, '#', '.');
  EXPECT_EQ(text, "1,234.50");
}

}  // namespace
}  // namespace kalvenor::platform

namespace kalvenor::platform {
namespace {

// Sets a locale for one test and puts "C" back afterwards.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : ok_(std::setlocale(LC_ALL, name) != nullptr) {}
  ~ScopedLocale() { std::setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST(TextTest, EqualsIgnoreCaseInAMultibyteLocaleKeepsDistinctBytesApart) {
  ScopedLocale locale("hr_HR.UTF-8");
  if (!locale.ok()) GTEST_SKIP() << "locale hr_HR.UTF-8 is not installed (scripts/setup.sh makes it)";
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"false", "FALSE", true},
      {"\xA0", "\xC8", false},  // single bytes that are no UTF-8 characters
      {"\xC8" "385", "\xE8" "385", false},
      {"\xC3\xA8", "\xC3\xA8", true},
      {"abc", "abd", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << "'" << c.a << "' vs '" << c.b << "'";
  }
}

}  // namespace
}  // namespace kalvenor::platform
