#include "platform/types/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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

// A text as a reader of C text sees it: up to its first NUL byte.
TEST(TextTest, UpToNulAndItsEmptiness) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text;
    std::string_view up_to_nul;
  } cases[] = {
      {""sv, ""sv}, {"\0"sv, ""sv}, {"\0abc"sv, ""sv}, {"a\0b"sv, "a"sv}, {"abc"sv, "abc"sv}, {"ab\0"sv, "ab"sv},
  };
  for (const auto& c : cases) {
    const std::string shown(c.text.begin(), c.text.end());
    EXPECT_EQ(UpToNul(c.text), c.up_to_nul) << c.text.size() << " bytes: " << shown.c_str();
    EXPECT_EQ(EmptyUpToNul(c.text), c.up_to_nul.empty()) << c.text.size() << " bytes: " << shown.c_str();
  }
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
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ReadDouble(c.text, "."), c.value) << "'" << c.text << "'";
  EXPECT_TRUE(std::isinf(ReadDouble("1e999", "."))) << "1e999";
  EXPECT_TRUE(std::isinf(ReadDouble("-123456789e400", "."))) << "-123456789e400";
  EXPECT_DOUBLE_EQ(ReadDouble(std::string(400, '0') + "1.5", "."), 1.5);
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

namespace kalvenor::platform {
namespace {

// The amount's text must be what "%10.2f" gives, blanks removed, in a
// decimal-point and a decimal-comma locale: ties, their neighbours, tiny and
// huge values and random ones.
TEST(TextTest, FormattedAmountIsWhatPrintfWrites) {
  std::vector<double> values = {0.0,     -0.0,    0.005,    0.015,  0.125,  0.375, 1.005, 2.675,
                                12.5,    99.995,  0.994999, 1e-300, 5e-324, 1.0,   1e6,   123456.785,
                                1099511627775.99, 1099511627776.0, 4503599627370496.0, 1e20, 1.7e308};
  uint64_t state = 88172645463325252ULL;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    values.push_back(static_cast<double>(state % 100000000) / 1000.0);  // three decimals: ties
    values.push_back(std::nextafter(static_cast<double>(state % 1000000) / 200.0, 1e9));
  }
  for (const char* name : {"C", "hr_HR.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    for (double value : values) {
      std::string text = "before ";
      AppendFormattedAmount(&text, value, LocaleDecimalPoint());
      std::vector<char> printed(400);
      std::snprintf(printed.data(), printed.size(), "%10.2f", value);
      ASSERT_EQ(text, "before " + std::string(TrimLeft(printed.data()))) << name << " " << value;
    }
  }
  std::setlocale(LC_ALL, "C");
}

// The C library's own formatting, for comparison.
template <class... Args>
std::string Printf(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

TEST(TextTest, FormatOfPlainConversionsMatchesVsnprintf) {
  const std::string long_text(300, 'y');
  const char* kWrite = "TRACE: fnWriteFunc(size=%d,nmemb=%d)";
  EXPECT_EQ(Format(kWrite, -2147483647 - 1, 0), Printf(kWrite, -2147483647 - 1, 0));
  EXPECT_EQ(Format("Primljen je paket podataka: %s", "a|b\xE8"),
            Printf("Primljen je paket podataka: %s", "a|b\xE8"));
  EXPECT_EQ(Format("(%s)", ""), Printf("(%s)", ""));
  EXPECT_EQ(Format("%s%%%d", "x", 42), Printf("%s%%%d", "x", 42));
  EXPECT_EQ(Format("%d%s", -7, long_text.c_str()), Printf("%d%s", -7, long_text.c_str()));
  EXPECT_EQ(Format("%5.1f|%s", 2.25, "z"), Printf("%5.1f|%s", 2.25, "z")) << "other conversions";
}

TEST(TextTest, DecimalPointIsTheOneLocaleconvGives) {
  for (const char* name : {"C", "hr_HR.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) == nullptr) continue;
    EXPECT_EQ(LocaleDecimalPoint(), std::string_view(std::localeconv()->decimal_point)) << name;
    EXPECT_EQ(SeparatorOf(LocaleDecimalPoint()), std::string_view(std::localeconv()->decimal_point)) << name;
  }
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(SeparatorOf(""), ".") << "a locale without a decimal point";
}

// The per-line messages are filled into a reused buffer; they must give
// what Format gives, a text argument ending at its NUL.
TEST(TextTest, FormatTextMatchesFormat) {
  for (const char* format : {"(%s)", "line: %s"}) {
    for (const std::string_view text :
         {std::string_view(""), std::string_view("a|b\xE8"), std::string_view("ab\0cd", 5)}) {
      const std::string expected = Format(format, std::string(text).c_str());
      std::string buffer = "an older and longer message";
      FormatText(&buffer, TextFormat(format), text);
      EXPECT_EQ(buffer, expected) << format << " '" << text << "'";
    }
  }
}

}  // namespace
}  // namespace kalvenor::platform
