#include "platform/text.h"

#include <bit>
#include <cctype>
#include <cfenv>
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
#if defined(__GLIBC__)
#  include <langinfo.h>
#endif

namespace kalvenor::platform {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

#if !defined(_WIN32)
// Whether the current locale reads the text as a sequence of characters.
bool IsValidMultibyte(const std::string& text) {
  return std::mbstowcs(nullptr, text.c_str(), 0) != static_cast<size_t>(-1);
}
#endif

#if defined(__GLIBC__)
// Whether the rounding mode that glibc's printf rounds with is round to
// nearest. On x86 glibc's fegetround reads the x87 control word alone; the
// same instruction is used here without the call into libm.
bool RoundingToNearest() {
#  if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  unsigned short control = 0;
  __asm__("fnstcw %0" : "=m"(control));
  return (control & 0xC00) == 0;
#  else
  return std::fegetround() == FE_TONEAREST;
#  endif
}
#endif

// Whether every conversion of the format is a plain %s, %d or %% (no flag,
// width, precision or length): the driver's log texts use no others.
bool OnlyPlainConversions(const char* format) {
  for (const char* c = std::strchr(format, '%'); c != nullptr; c = std::strchr(c + 2, '%')) {
    if (c[1] != 's' && c[1] != 'd' && c[1] != '%') return false;
  }
  return true;
}

// The digits that %d writes for an int: a '-' for a negative value, no
// padding; at most 11 characters.
size_t IntDigits(int value, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + 11, value).ptr - out);
}

// What the printf family writes for a %s argument: the text up to its NUL,
// "(null)" for a null pointer.
const char* PrintfText(const char* text) { return text != nullptr ? text : "(null)"; }

// Format for a format of plain %s, %d and %% only, with vsnprintf's result
// byte for byte: the literal text, each %s's text up to its NUL, each %d's
// digits, a '%' for %%; and the empty text when the result would pass
// INT_MAX characters, which vsnprintf refuses.
std::string FormatPlain(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  size_t length = std::strlen(format);
  char digits[11];
  for (const char* c = std::strchr(format, '%'); c != nullptr; c = std::strchr(c + 2, '%')) {
    length -= 2;
    if (c[1] == 's') {
      length += std::strlen(PrintfText(va_arg(measure, const char*)));
    } else if (c[1] == 'd') {
      length += IntDigits(va_arg(measure, int), digits);
    } else {
      length += 1;
    }
  }
  va_end(measure);
  std::string out;
  if (length > static_cast<size_t>(std::numeric_limits<int>::max())) return out;
  out.reserve(length);
  const char* literal = format;
  for (const char* c = std::strchr(format, '%'); c != nullptr; c = std::strchr(literal, '%')) {
    out.append(literal, static_cast<size_t>(c - literal));
    if (c[1] == 's') {
      out.append(PrintfText(va_arg(args, const char*)));
    } else if (c[1] == 'd') {
      out.append(digits, IntDigits(va_arg(args, int), digits));
    } else {
      out.push_back('%');
    }
    literal = c + 2;
  }
  out.append(literal);
  return out;
}

}  // namespace

std::string_view UpToNul(std::string_view text) {
  const void* const nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return text;
  return text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
}

const char* WriteFormatted(std::string* buffer, const TextTemplate& format, std::string_view text) {
  // A NUL in the text ends the message as C text as well; only text behind
  // the %s must be moved up to it.
  if (!format.after.empty()) text = UpToNul(text);
  TextWriter writer(buffer, 0);
  char* const begin = writer.Room(format.before.size() + text.size() + format.after.size() + 1);
  char* at = PutAt(begin, format.before);
  at = PutAt(at, text);
  at = PutAt(at, format.after);
  *at = '\0';
  return begin;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (OnlyPlainConversions(format)) {
    std::string out = FormatPlain(format, args);
    va_end(args);
    return out;
  }
  char small[256];
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (length < 0) {
    va_end(again);
    return out;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    out.assign(small, static_cast<size_t>(length));
  } else {
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return out;
}

bool AppendTwoDecimals(std::string* out, double value) {
  uint64_t cents = 0;
  if (!TwoDecimalCents(value, &cents)) return false;
  const std::string_view decimal_point = LocaleDecimalPoint();
  TextWriter writer(out);
  char* const at = writer.Room(kMostCentsDigits + decimal_point.size());
  writer.Advance(static_cast<size_t>(PutCentsAt(at, cents, decimal_point) - at));
  writer.Finish();
  return true;
}

bool TwoDecimalCents(double value, uint64_t* cents) {
#if defined(__GLIBC__)
  // glibc's printf rounds the exact binary value to two decimals, ties to
  // even, in the default rounding mode, and writes the integer digits, the
  // locale's decimal_point text and two digits. Here the same rounding is
  // done in integers on the value's bits: value = mantissa * 2^-shift, so
  // value * 100 = mantissa * 100 / 2^shift, whose quotient and remainder
  // give the cents and the rounding exactly.
  if (std::signbit(value) || !(value < 1099511627776.0) || !RoundingToNearest()) {
    return false;  // -0, negative, NaN, 2^40 and more, another rounding mode
  }
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int biased_exponent = static_cast<int>(bits >> 52);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int shift = 1074;  // subnormal: value = mantissa * 2^-1074
  if (biased_exponent != 0) {
    mantissa |= uint64_t{1} << 52;
    shift = 1075 - biased_exponent;  // value = mantissa * 2^(biased_exponent - 1075)
  }
  // value < 2^40 gives shift >= 13; mantissa * 100 < 2^60.
  *cents = 0;
  if (shift < 64) {
    const uint64_t scaled = mantissa * 100;
    *cents = scaled >> shift;
    const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (*cents & 1) != 0)) ++*cents;
  }  // else value * 100 < 2^60 / 2^64: 0 cents
  return true;
#else
  (void)value;
  (void)cents;
  return false;
#endif
}

char* PutCentsAt(char* at, uint64_t cents, std::string_view decimal_point) {
  constexpr size_t kMostWholeDigits = kMostCentsDigits - 2;
  const uint64_t whole = cents / 100;
  if (whole < 100) {  // the usual charge, written without the general conversion
    const unsigned two = static_cast<unsigned>(whole);
    *at = static_cast<char>('0' + two / 10);
    at += two >= 10 ? 1 : 0;
    *at++ = static_cast<char>('0' + two % 10);
  } else {
    at = std::to_chars(at, at + kMostWholeDigits, whole).ptr;
  }
  if (decimal_point.size() == 1) {
    *at++ = decimal_point[0];
  } else {
    at = PutAt(at, decimal_point);
  }
  const unsigned two = static_cast<unsigned>(cents % 100);
  at[0] = static_cast<char>('0' + two / 10);
  at[1] = static_cast<char>('0' + two % 10);
  return at + 2;
}

std::string_view TrimLeft(std::string_view text) {
  const CharClasses classes;
  size_t begin = 0;
  while (begin < text.size() && classes.IsSpace(text[begin])) ++begin;
  return text.substr(begin);
}

std::string_view Trim(std::string_view text) { return Trim(text, CharClasses()); }


bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return EqualsIgnoreCase(a, b, CharClasses());
}

namespace text_detail {

bool EqualsIgnoreCaseByLocale(std::string_view a, std::string_view b, const CharClasses& classes) {
#if defined(_WIN32)
  (void)classes;
  const std::string left(UpToNul(a));
  const std::string right(UpToNul(b));
  return _mbsicoll(reinterpret_cast<const unsigned char*>(left.c_str()),
                   reinterpret_cast<const unsigned char*>(right.c_str())) == 0;
#else
  // The whole texts, tried by the caller, differ; their parts up to a NUL
  // may still be the same letters.
  const std::string_view left = UpToNul(a);
  const std::string_view right = UpToNul(b);
  if (SameLetters(left, right, classes)) return true;
  std::string lower_left(left);
  std::string lower_right(right);
  for (char& c : lower_left) c = classes.ToLower(c);
  for (char& c : lower_right) c = classes.ToLower(c);
  // glibc's strcoll gives 0 for any two byte sequences that are not valid
  // characters of a multibyte locale, so its equality counts only for texts
  // that the locale can read; other texts differ, as the bytes showed.
  if (!IsValidMultibyte(lower_left) || !IsValidMultibyte(lower_right)) return false;
  return std::strcoll(lower_left.c_str(), lower_right.c_str()) == 0;
#endif
}

}  // namespace text_detail

int32_t ReadInt(std::string_view text) {
  size_t i = 0;
  if (!text.empty() && !IsDigit(text[0])) {
    // Only a text that does not begin with a digit can begin with white
    // space, so only such a text needs the locale's classes.
    const CharClasses classes;
    while (i < text.size() && classes.IsSpace(text[i])) ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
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

const char* LocaleDecimalPoint() {
#if defined(__GLIBC__)
  // glibc's localeconv() copies every numeric and monetary setting into its
  // record on each call; its decimal_point is the locale's RADIXCHAR item,
  // which nl_langinfo gives alone, from the same (thread's) locale.
  const char* point = nl_langinfo(RADIXCHAR);
#else
  const char* point = std::localeconv()->decimal_point;
#endif
  return point != nullptr ? point : "";
}

std::string_view DecimalSeparator() { return SeparatorOf(LocaleDecimalPoint()); }

std::string_view LocaleDecimalPointText() {
  const char* point = LocaleDecimalPoint();
  return point[0] != '\0' && point[1] == '\0' ? std::string_view(point, 1) : std::string_view(point);
}

double ReadDouble(std::string_view text) { return ReadDouble(text, DecimalSeparator()); }

double ReadDouble(std::string_view text, std::string_view separator) {
  const CharClasses classes;
  size_t i = 0;
  while (i < text.size() && classes.IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Gather the number in plain notation for a locale-independent reader.
  std::string plain;
  size_t digits = 0;
  int64_t integer_digits = 0;  // significant digits before the separator
  size_t leading_zeros = 0;    // zeros after the separator before a first significant digit
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
    if (plain.empty() && text[i] == '0') continue;
    plain.push_back(text[i]);
    ++integer_digits;
  }
  if (plain.empty()) plain.push_back('0');
  if (text.substr(i, separator.size()) == separator) {
    size_t j = i + separator.size();
    size_t fraction_digits = 0;
    std::string fraction;
    for (; j < text.size() && IsDigit(text[j]); ++j, ++fraction_digits) {
      if (integer_digits == 0 && fraction.size() == leading_zeros && text[j] == '0') ++leading_zeros;
      fraction.push_back(text[j]);
    }
    if (digits > 0 || fraction_digits > 0) {
      i = j;
      digits += fraction_digits;
      plain.push_back('.');
      plain += fraction;
    }
  }
  if (digits == 0) return 0.0;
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

void ReplaceAll(std::string* text, char from, char to) {
  for (char& c : *text) {
    if (c == from) c = to;
  }
}

}  // namespace kalvenor::platform
