/*
 * Converts between UTF-8 and UTF-16 in two passes: the first call measures, the second fills a
 * string of that size.
 */
#include "host/reference/system/utf16_windows.h"

#include <windows.h>

namespace kalvenor::host {

std::wstring Widen(std::string_view utf8) {
  // Windows rejects a zero length, so empty text is answered here.
  if (utf8.empty()) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  // With an explicit length the view needs no terminator, and none is counted in the result.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  const int length = static_cast<int>(utf16.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  // A failed conversion looks the same as empty input to the caller.
  if (needed <= 0) return std::string();
  std::string out(static_cast<size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

}  // namespace kalvenor::host
