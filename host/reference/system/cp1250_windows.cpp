// The Windows side of host/reference/system/cp1250.h: code page 1250 to UTF-16 with
// MultiByteToWideChar, then to UTF-8 with WideCharToMultiByte, once per byte
// at start. Windows maps the five bytes without a character to the C1
// controls of the same value; the table keeps that.
#include <windows.h>

#include "host/reference/system/cp1250.h"

namespace kalvenor::host {

bool SystemCp1250(std::array<std::string, 256>* utf8) {
  constexpr UINT kCodePage1250 = 1250;
  if (!::IsValidCodePage(kCodePage1250)) return false;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    wchar_t wide[2] = {};
    const int wide_length = ::MultiByteToWideChar(kCodePage1250, 0, &in, 1, wide, 2);
    char buffer[8] = {};
    const int length = wide_length <= 0 ? 0
                                        : ::WideCharToMultiByte(CP_UTF8, 0, wide, wide_length, buffer,
                                                                sizeof buffer, nullptr, nullptr);
    (*utf8)[byte] = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
  }
  return true;
}

}  // namespace kalvenor::host
