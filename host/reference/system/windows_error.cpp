/*
 * Turns a Windows error code into one line of UTF-8 text that ends with the number, even when the
 * system has no message for it.
 */
#include "host/reference/system/windows_error.h"

#include <windows.h>

#include "host/reference/system/utf16_windows.h"

namespace kalvenor::host {

std::string WindowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // Windows allocates the buffer, which LocalFree releases below; inserts such as %1 stay as they
  // are, since no arguments are passed.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) {
    // Without an English text, language 0 lets Windows choose one.
    length = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  }
  // UTF-8, as every text of the host.
  std::string message =
      length > 0 && text != nullptr ? Narrow(std::wstring_view(text, length)) : std::string("system error");
  if (text != nullptr) ::LocalFree(text);
  // System messages usually end in a line break, which would split the line before the number.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace kalvenor::host
