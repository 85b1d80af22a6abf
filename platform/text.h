// Byte-text helpers in place of the class library's text type and the C
// runtime's number reading and formatting. Texts are bytes in the host's
// single-byte code page; the current C locale decides white space, letter
// case and the decimal point, as the C runtime's own functions do.
#ifndef KALVENOR_PLATFORM_TEXT_H_
#define KALVENOR_PLATFORM_TEXT_H_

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

// What Format gives for `format`, which holds one %s and no other
// conversion, with `text` as its %s: the text counts up to its first NUL
// byte, as a C string argument does. Replaces the content of `out`, so that
// one buffer serves the messages of many lines.
void FormatText(std::string* out, std::string_view format, std::string_view text);

// The text up to its first NUL byte: what a reader of C text sees of it.
std::string_view UpToNul(std::string_view text);

// White space as the current locale classifies it (isspace).
bool IsSpace(char c);

// The text without white space at its start, or at both ends.
std::string_view TrimLeft(std::string_view text);
std::string_view Trim(std::string_view text);

// Equality of two texts by the current locale's collating order with letter
// case ignored. Each text counts up to its first NUL byte.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Reads a decimal integer the way atoi does: leading white space, one sign,
// digits up to the first other character; 0 without digits. Values beyond
// 32 bits saturate instead of overflowing.
int32_t ReadInt(std::string_view text);

// Reads a decimal number the way atof does, with `separator` (the current
// locale's, DecimalSeparator) as the decimal separator: leading white space,
// a sign, digits with the separator, an optional exponent; reading stops at
// the first character that does not fit, and a text without a number gives
// 0.0. Only decimal notation is read, so the result is the same with every
// C runtime; a number too large for a double gives an infinity, one too
// small 0 or the nearest denormal.
double ReadDouble(std::string_view text, std::string_view separator);

// The current numeric locale's decimal point, as localeconv() gives it, and
// the separator that numbers are read with: the same, or "." when the
// locale has none.
std::string_view LocaleDecimalPoint();
std::string_view SeparatorOf(std::string_view decimal_point);
inline std::string_view DecimalSeparator() { return SeparatorOf(LocaleDecimalPoint()); }

// Appends what "%10.2f" gives for a finite value without its leading blanks,
// with `decimal_point` (LocaleDecimalPoint, read beforehand) in place of
// the C locale's ".": the value rounded exactly to two decimals, ties to
// even.
void AppendFormattedAmount(std::string* out, double value, std::string_view decimal_point);

// Replaces every byte `from` of the text by `to`.
void ReplaceAll(std::string* text, char from, char to);

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_TEXT_H_
