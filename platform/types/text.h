// Byte-text helpers in place of the class library's text type and the C
// runtime's number reading and formatting. Texts are bytes in the host's
// single-byte code page; the current C locale decides white space, letter
// case and the decimal point, as the C runtime's own functions do.
#ifndef KALVENOR_PLATFORM_TYPES_TEXT_H_
#define KALVENOR_PLATFORM_TYPES_TEXT_H_

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvenor::platform {

#if defined(__GNUC__)
#  define KALVENOR_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#  define KALVENOR_PRINTF(fmt, args)
#endif

// printf-style formatting into a new text, under the current C locale.
std::string Format(const char* format, ...) KALVENOR_PRINTF(1, 2);

// A message text with one %s and no other conversion, split at its %s when
// it is declared, so that filling it in needs no search.
struct TextFormat {
  constexpr explicit TextFormat(std::string_view format)
      : before(format.substr(0, format.find("%s"))),
        after(format.find("%s") == std::string_view::npos ? std::string_view() : format.substr(format.find("%s") + 2)) {}
  std::string_view before;  // the text in front of the %s
  std::string_view after;   // the text behind it
};

// What Format gives for `format` with `text` as its %s: the text counts up
// to its first NUL byte, as a C string argument does. Replaces the content
// of `out`, so that one buffer serves the messages of many lines.
void FormatText(std::string* out, const TextFormat& format, std::string_view text);

// The text up to its first NUL byte: what a reader of C text sees of it.
std::string_view UpToNul(std::string_view text);
// Whether UpToNul(text) is empty; the first byte tells, without a search.
inline bool EmptyUpToNul(std::string_view text) { return text.empty() || text[0] == '\0'; }

// A letter A to Z as its lower case; every other byte as it is, whatever
// the locale.
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// White space as the current locale classifies it (isspace).
inline bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The text without white space at its start, or at both ends.
inline std::string_view TrimLeft(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  return text.substr(begin);
}
inline std::string_view Trim(std::string_view text) {
  text = TrimLeft(text);
  size_t end = text.size();
  while (end > 0 && IsSpace(text[end - 1])) --end;
  return text.substr(0, end);
}

// Equality of two texts by the current locale's collating order with letter
// case ignored. Each text counts up to its first NUL byte.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Reads a decimal integer the way atoi does: leading white space, one sign,
// digits up to the first other character; 0 without digits. Values beyond
// 32 bits saturate instead of overflowing.
int32_t ReadIntByAtoiRules(std::string_view text);

// The same; the usual text, one to nine digits and nothing else, is read
// here, where the caller's known length lets it be unrolled. Without this
// a whole poll takes 708 more instructions per line on x86-64 (9.8 %) and
// 1,227 on i386 (12.3 %; callgrind; every date-time is six numbers).
inline int32_t ReadInt(std::string_view text) {
  if (text.empty() || text.size() > 9) return ReadIntByAtoiRules(text);
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return ReadIntByAtoiRules(text);
    value = value * 10 + (c - '0');
  }
  return value;
}

// Reads a decimal number the way atof does, with `separator` (the current
// locale's, SeparatorOf(LocaleDecimalPoint())) as the decimal separator: leading white space,
// a sign, digits with the separator, an optional exponent; reading stops at
// the first character that does not fit, and a text without a number gives
// 0.0. Only decimal notation is read, so the result is the same with every
// C runtime; a number too large for a double gives an infinity, one too
// small 0 or the nearest denormal.
double ReadDouble(std::string_view text, std::string_view separator);

// The current numeric locale's decimal point, as localeconv() gives it, and
// the separator that numbers are read with under that decimal point: the
// same, or "." when the locale has none.
std::string_view LocaleDecimalPoint();
std::string_view SeparatorOf(std::string_view decimal_point);
// What printf writes as the decimal point under `decimal_point`: all of it
// with glibc, its first character with the Windows C runtime.
std::string_view PrintedDecimalPoint(std::string_view decimal_point);

// Appends what "%10.2f" gives for a finite value without its leading blanks,
// with `decimal_point` (LocaleDecimalPoint, read beforehand) in place of
// the C locale's ".": the value rounded exactly to two decimals, ties to
// even.
void AppendFormattedAmount(std::string* out, double value, std::string_view decimal_point);

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_TYPES_TEXT_H_
