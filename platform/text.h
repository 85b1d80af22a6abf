// Byte-text helpers in place of the class library's text type and the C
// runtime's number reading. Texts are std::string of bytes in the host's
// single-byte code page.
#ifndef KALVENOR_PLATFORM_TEXT_H_
#define KALVENOR_PLATFORM_TEXT_H_

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_writer.h"

namespace kalvenor::platform {

#if defined(__GNUC__)
#  define KALVENOR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#  define KALVENOR_PRINTF(fmt, args)
#endif

// The text up to its first NUL byte: what a reader of C text sees of it.
std::string_view UpToNul(std::string_view text);

// printf-style formatting into a new text, under the current C locale.
std::string Format(const char* format, ...) KALVENOR_PRINTF(1, 2);

// A format with exactly one %s and no other conversion, split around the %s
// at compile time, for the messages that are built for every line.
struct TextTemplate {
  std::string_view before;  // the text in front of %s
  std::string_view after;   // the text behind it
};

consteval TextTemplate SplitAtText(std::string_view format) {
  // A plain loop: the library's searches are not constant expressions in
  // every build (GCC's undefined-behaviour checks reject them).
  size_t at = format.size();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (at != format.size() || i + 1 == format.size() || format[i + 1] != 's') {
      throw "the format must hold exactly one %s and no other conversion";
    }
    at = i++;
  }
  if (at == format.size()) throw "the format must hold exactly one %s";
  return TextTemplate{format.substr(0, at), format.substr(at + 2)};
}

// Writes what Format gives for the template's format with `text` as its %s
// to the start of `buffer`, ends it with a NUL and returns it: the text
// counts up to its first NUL byte, as a C string argument does (read as C
// text, the result is the same; the bytes behind such a NUL are not). The buffer
// is only grown, never cut back, so that one buffer serves many messages;
// what it holds behind the NUL means nothing.
const char* WriteFormatted(std::string* buffer, const TextTemplate& format, std::string_view text);

// Appends the text that Format("%10.2f", value) gives without its leading
// blanks, that is "%.2f", for a value from +0 up to 2^40, under glibc and
// the default rounding mode, and returns true; returns false and appends
// nothing for any other value or setting, which then need Format itself.
bool AppendTwoDecimals(std::string* out, double value);

// The steps of AppendTwoDecimals: the hundredths that "%.2f" rounds such a
// value to (false for any other value or setting), and their text with the
// locale's decimal point (LocaleDecimalPoint, read beforehand) at a cursor:
// at most kMostCentsDigits bytes and the decimal point.
bool TwoDecimalCents(double value, uint64_t* cents);
inline constexpr size_t kMostCentsDigits = 22;
char* PutCentsAt(char* at, uint64_t cents, std::string_view decimal_point);

// The current locale's character classes, read once for many bytes. Under
// glibc, isspace and tolower look a byte up in the locale's tables
// (__ctype_b_loc and __ctype_tolower_loc); the tables are fetched once here
// and read directly, which gives the same answers under every locale. An
// object is valid until the thread's locale changes.
class CharClasses {
 public:
#if defined(__GLIBC__)
  CharClasses() : classes_(*__ctype_b_loc()), lower_(*__ctype_tolower_loc()) {}
  bool IsSpace(char c) const {
    return (classes_[static_cast<unsigned char>(c)] & static_cast<unsigned short>(_ISspace)) != 0;
  }
  char ToLower(char c) const { return static_cast<char>(lower_[static_cast<unsigned char>(c)]); }

 private:
  const unsigned short* classes_;
  const int32_t* lower_;
#else
  bool IsSpace(char c) const { return std::isspace(static_cast<unsigned char>(c)) != 0; }
  char ToLower(char c) const {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
#endif
};

// The text without white space at its start, or at both ends, as the
// current locale classifies characters.
std::string_view TrimLeft(std::string_view text);
std::string_view Trim(std::string_view text);
inline std::string_view Trim(std::string_view text, const CharClasses& classes) {
  size_t begin = 0;
  while (begin < text.size() && classes.IsSpace(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && classes.IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Whether the texts are the same bytes, letter case aside.
inline bool SameLetters(std::string_view a, std::string_view b, const CharClasses& classes) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (classes.ToLower(a[i]) != classes.ToLower(b[i])) return false;
  }
  return true;
}

namespace text_detail {
bool EqualsIgnoreCaseByLocale(std::string_view a, std::string_view b, const CharClasses& classes);
}  // namespace text_detail

// Equality of two texts by the current locale's collating order with letter
// case ignored. Each text counts up to its first NUL byte.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b, const CharClasses& classes) {
#if !defined(_WIN32)
  // Texts that are equal byte for byte, letter case aside, are equal by
  // every collation (and a NUL then stands at the same place in both), so
  // the usual answer needs no call.
  if (SameLetters(a, b, classes)) return true;
#endif
  return text_detail::EqualsIgnoreCaseByLocale(a, b, classes);
}

// Reads a decimal integer the way atoi does: leading white space, one sign,
// digits up to the first other character; 0 without digits. Values beyond
// 32 bits saturate instead of overflowing.
int32_t ReadInt(std::string_view text);

// Reads a decimal number the way atof does under the current locale:
// leading white space, a sign, digits with the locale's decimal separator,
// an optional exponent; reading stops at the first character that does not
// fit, and a text without a number gives 0.0. Only decimal notation is
// read, so the result is the same with every C runtime; a number too large
// for a double gives an infinity.
double ReadDouble(std::string_view text);
// The same with the locale's decimal separator given (a text that is not
// empty), for a caller that has already read it.
double ReadDouble(std::string_view text, std::string_view separator);

// The current numeric locale's decimal point, as localeconv() gives it
// (never null), and the separator that numbers are read with: the same,
// or "." when the locale has none.
const char* LocaleDecimalPoint();
std::string_view DecimalSeparator();
// LocaleDecimalPoint as a text, its usual one byte measured without a call.
std::string_view LocaleDecimalPointText();
// The separator for a decimal point read beforehand.
inline std::string_view SeparatorOf(std::string_view decimal_point) {
  return decimal_point.empty() ? std::string_view(".") : decimal_point;
}

// Replaces every byte `from` of the text by `to`.
void ReplaceAll(std::string* text, char from, char to);

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_TEXT_H_
