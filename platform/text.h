// Byte-text helpers in place of the class library's text type and the C
// runtime's number reading. Texts are std::string of bytes in the host's
// single-byte code page.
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

// Appends the text that Format("%10.2f", value) gives without its leading
// blanks, that is "%.2f", for a value from +0 up to 2^40, under glibc and
// the default rounding mode, and returns true; returns false and appends
// nothing for any other value or setting, which then need Format itself.
bool AppendTwoDecimals(std::string* out, double value);

// The text without white space at its start, or at both ends, as the
// current locale classifies characters.
std::string_view TrimLeft(std::string_view text);
std::string_view Trim(std::string_view text);

// Equality of two texts by the current locale's collating order with letter
// case ignored. Each text counts up to its first NUL byte.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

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

// Replaces every byte `from` of the text by `to`.
void ReplaceAll(std::string* text, char from, char to);

}  // namespace kalvenor::platform

#endif  // KALVENOR_PLATFORM_TEXT_H_
