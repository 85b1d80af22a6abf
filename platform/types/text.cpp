#include "platform/types/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#  include <mbstring.h>
#endif

namespace kalvenor::platform {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

#if !defined(_WIN32)
char ToLower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Whether the texts are the same bytes, letter case aside.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

// Whether the current locale reads the text as a sequence of characters.
bool IsValidMultibyte(const std::string& text) {
  return std::mbstowcs(nullptr, text.c_str(), 0) != static_cast<size_t>(-1);
}
#endif

}  // namespace

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[256];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
    out.assign(small, static_cast<size_t>(length));
  } else if (length >= 0) {
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return out;
}

void FormatText(std::string* out, const TextFormat& format, std::string_view text) {
  out->assign(format.before);
  out->append(UpToNul(text));
  out->append(format.after);
}

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a == b) return true;  // the same bytes are equal by every collation
  const std::string left(UpToNul(a));
  const std::string right(UpToNul(b));
#if defined(_WIN32)
  return _mbsicoll(reinterpret_cast<const unsigned char*>(left.c_str()),
                   reinterpret_cast<const unsigned char*>(right.c_str())) == 0;
#else
  // Texts that are the same letters are equal by every collation.
  if (SameLetters(left, right)) return true;
  std::string lower_left(left);
  std::string lower_right(right);
  for (char& c : lower_left) c = ToLower(c);
  for (char& c : lower_right) c = ToLower(c);
  // glibc's strcoll gives 0 for any two byte sequences that are not valid
  // characters of a multibyte locale, so its equality counts only for texts
  // that the locale can read; other texts differ, as the bytes showed.
  if (!IsValidMultibyte(lower_left) || !IsValidMultibyte(lower_right)) return false;
  return std::strcoll(lower_left.c_str(), lower_right.c_str()) == 0;
#endif
}

namespace {

// Where a number's digits begin, as atoi and atof read it: behind the white
// space at the start and one sign; *negative tells the sign.
size_t SkipSpaceAndSign(std::string_view text, bool* negative) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *negative = text[i] == '-';
    ++i;
  }
  return i;
}

}  // namespace

int32_t ReadIntByAtoiRules(std::string_view text) {
  bool negative = false;
  size_t i = SkipSpaceAndSign(text, &negative);
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

namespace {

// The run of decimal digits that starts at `from`.
std::string_view DigitsAt(std::string_view text, size_t from) {
  if (from >= text.size()) return {};
  size_t end = from;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return text.substr(from, end - from);
}

// The text without the zeros at its start.
std::string_view WithoutLeadingZeros(std::string_view digits) {
  return digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
}

}  // namespace

double ReadDouble(std::string_view text, std::string_view separator) {
  bool negative = false;
  size_t i = SkipSpaceAndSign(text, &negative);
  const std::string_view integer = DigitsAt(text, i);
  i += integer.size();
  std::string_view fraction;
  if (text.substr(i).starts_with(separator)) {
    fraction = DigitsAt(text, i + separator.size());
    if (!integer.empty() || !fraction.empty()) i += separator.size() + fraction.size();
  }
  if (integer.empty() && fraction.empty()) return 0.0;
  // Gather the number in plain notation for std::from_chars, which reads
  // neither white space, a "+" nor the locale's separator.
  const std::string_view significant = WithoutLeadingZeros(integer);
  const int64_t integer_digits = static_cast<int64_t>(significant.size());
  // Zeros after the separator before a first significant digit.
  const size_t leading_zeros = significant.empty() ? fraction.size() - WithoutLeadingZeros(fraction).size() : 0;
  std::string plain(significant.empty() ? std::string_view("0") : significant);
  if (!fraction.empty()) plain.append(".").append(fraction);
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool exponent_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      exponent_negative = text[j] == '-';
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        // Capped far beyond any count of digits that a line holds.
        if (exponent < 1000000000000000) exponent = exponent * 10 + (text[j] - '0');
      }
      if (exponent_negative) exponent = -exponent;
      plain += 'e';
      plain += std::to_string(exponent);
    }
  }
  double value = 0.0;
  const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large gives an infinity, as strtod does; too small gives 0. The
    // number's size is 10 to the power of the place of its first
    // significant digit, counted with the exponent.
    const int64_t magnitude = integer_digits > 0 ? integer_digits + exponent
                                                 : exponent - static_cast<int64_t>(leading_zeros);
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::string_view LocaleDecimalPoint() {
  const char* point = std::localeconv()->decimal_point;
  return point != nullptr ? point : "";
}

std::string_view SeparatorOf(std::string_view decimal_point) {
  return decimal_point.empty() ? std::string_view(".") : decimal_point;
}

std::string_view PrintedDecimalPoint(std::string_view decimal_point) {
#if defined(_WIN32)
  return decimal_point.substr(0, 1);
#else
  return decimal_point;
#endif
}

namespace {

// The hundredths that "%.2f" rounds a value from +0 below 2^40 to, worked
// out exactly in integers: the value is mantissa * 2^-shift, so value * 100
// is mantissa * 100 / 2^shift, whose quotient and remainder give the
// hundredths and their rounding, ties to even. False for any other value.
//
// Kept for speed: std::to_chars with a precision takes about 100 ns on
// i386 (x87); interleaved whole polls of 1,000,000 call lines took 8 % less
// time with this on x86-64 and 11 % less on i386; see bench/README.md.
bool ExactCents(double value, uint64_t* cents) {
  if (std::signbit(value) || !(value < 1099511627776.0)) return false;  // -0, negative, NaN, 2^40 on
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased_exponent = static_cast<int>(bits >> 52);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int shift = 1074;  // a denormal is mantissa * 2^-1074
  if (biased_exponent != 0) {
    mantissa |= uint64_t{1} << 52;
    shift = 1075 - biased_exponent;
  }
  *cents = 0;
  if (shift < 64) {  // value < 2^40 gives shift >= 13 and mantissa * 100 < 2^60
    const uint64_t scaled = mantissa * 100;
    *cents = scaled >> shift;
    const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (*cents & 1) != 0)) ++*cents;
  }
  return true;
}

}  // namespace

void AppendFormattedAmount(std::string* out, double value, std::string_view decimal_point) {
  char text[320];  // the largest double has 309 digits before the point
  uint64_t cents = 0;
  if (ExactCents(value, &cents)) {
    const uint64_t whole = cents / 100;
    const unsigned rest = static_cast<unsigned>(cents - whole * 100);
    const char* const end = std::to_chars(text, text + sizeof text, whole).ptr;
    out->append(text, static_cast<size_t>(end - text));
    out->append(decimal_point);
    out->push_back(static_cast<char>('0' + rest / 10));
    out->push_back(static_cast<char>('0' + rest % 10));
    return;
  }
  // std::to_chars with a precision rounds the exact binary value as printf
  // does in its default rounding mode, and writes no padding.
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  const std::string_view digits(text, static_cast<size_t>(result.ptr - text));
  const size_t point = digits.find('.');
  out->append(digits.substr(0, point));
  if (point == std::string_view::npos) return;
  out->append(decimal_point);
  out->append(digits.substr(point + 1));
}

}  // namespace kalvenor::platform
