// Conversion of the driver's code page 1250 texts to UTF-8 with the
// system's own conversion: iconv on POSIX (cp1250_posix.cpp),
// MultiByteToWideChar and WideCharToMultiByte on Windows (cp1250_windows.cpp).
#ifndef KALVENOR_HOST_CP1250_H_
#define KALVENOR_HOST_CP1250_H_

#include <string>
#include <string_view>

namespace kalvenor::host {

// The replacement character, for bytes that code page 1250 leaves undefined.
inline constexpr char kReplacement[] = "\xEF\xBF\xBD";

// What a system without code page 1250 gives: ASCII stays, every other
// byte becomes U+FFFD.
inline std::string AsciiWithReplacements(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c);
    } else {
      out += kReplacement;
    }
  }
  return out;
}

class Cp1250ToUtf8 {
 public:
  Cp1250ToUtf8();
  ~Cp1250ToUtf8();
  Cp1250ToUtf8(const Cp1250ToUtf8&) = delete;
  Cp1250ToUtf8& operator=(const Cp1250ToUtf8&) = delete;

  // Converts the bytes. A byte that code page 1250 leaves undefined becomes
  // U+FFFD; if the system has no code page 1250 at all, every byte above 127
  // does.
  std::string Convert(std::string_view text);

 private:
  void* converter_;  // the iconv descriptor on POSIX; unused on Windows
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CP1250_H_
