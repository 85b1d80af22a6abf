// The Windows side of host/cp1250.h: code page 1250 to UTF-16 with
// MultiByteToWideChar, then to UTF-8 with WideCharToMultiByte.
#include <windows.h>

#include "host/cp1250.h"

namespace kalvenor::host {
namespace {

constexpr UINT kCodePage1250 = 1250;

bool IsC1Control(wchar_t c) { return c >= 0x80 && c <= 0x9F; }

}  // namespace

Cp1250ToUtf8::Cp1250ToUtf8() : converter_(nullptr) {}

Cp1250ToUtf8::~Cp1250ToUtf8() = default;

std::string Cp1250ToUtf8::Convert(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  const int length = static_cast<int>(text.size());
  std::wstring wide(text.size(), L'\0');
  const int wide_length = ::MultiByteToWideChar(kCodePage1250, 0, text.data(), length, wide.data(), length);
  if (wide_length <= 0) return AsciiWithReplacements(text);  // no code page 1250 on this system
  wide.resize(static_cast<size_t>(wide_length));
  // Windows maps the five bytes that code page 1250 leaves undefined to the
  // C1 controls of the same value; every defined byte from 0x80 to 0x9F is a
  // printable character. So a C1 control in the result is an undefined byte,
  // and becomes U+FFFD as on POSIX.
  for (wchar_t& c : wide) {
    if (IsC1Control(c)) c = 0xFFFD;
  }
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return out;
  out.resize(static_cast<size_t>(needed));
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, out.data(), needed, nullptr, nullptr);
  return out;
}

}  // namespace kalvenor::host
