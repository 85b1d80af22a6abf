// UTF-8 to UTF-16 and back, for the Windows system files only: the host
// keeps every text (arguments, paths, messages) in UTF-8 and speaks to
// Windows through its wide ("W") functions, so that a path such as
// C:\računi\pozivi.db is the same file whatever the ANSI code page.
#ifndef KALVENOR_HOST_UTF16_WINDOWS_H_
#define KALVENOR_HOST_UTF16_WINDOWS_H_

#include <string>
#include <string_view>

namespace kalvenor::host {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_UTF16_WINDOWS_H_
