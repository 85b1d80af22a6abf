// Conversion of the driver's code page 1250 texts to UTF-8 from a table of
// 256 entries, built once from the system's own conversion: iconv on POSIX
// (cp1250_posix.cpp), MultiByteToWideChar and WideCharToMultiByte on Windows
// (cp1250_windows.cpp). A message then costs one table look-up per byte
// above 127 and no call into the system.
#ifndef KALVENOR_HOST_CP1250_H_
#define KALVENOR_HOST_CP1250_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvenor::host {

// The replacement character, for bytes without a character on a system that
// has no code page 1250 at all.
inline constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The UTF-8 form of one byte: 1 to 3 bytes.
struct Utf8OfByte {
  char bytes[3];
  uint8_t size;
};
using Cp1250Table = std::array<Utf8OfByte, 256>;

// The system's conversion of each byte on its own, as UTF-8; an empty entry
// for a byte it refuses. False when the system has no code page 1250.
bool SystemCp1250(std::array<std::string, 256>* utf8);

// The table: the system's conversion of every byte it converts. The five
// bytes without a character (0x81, 0x83, 0x88, 0x90, 0x98) become the C1
// controls of the same value, as Windows maps them (glibc's iconv refuses
// them), so that two texts that differ only there stay distinct on both
// systems. Without code page 1250, ASCII stays and every other byte becomes
// U+FFFD.
Cp1250Table BuildCp1250Table();

// Appends text, converted, to out.
void AppendCp1250AsUtf8(const Cp1250Table& table, std::string_view text, std::string* out);

class Cp1250ToUtf8 {
 public:
  Cp1250ToUtf8() : table_(BuildCp1250Table()) {}

  std::string Convert(std::string_view text) const {
    std::string out;
    AppendCp1250AsUtf8(table_, text, &out);
    return out;
  }
  const Cp1250Table& table() const { return table_; }

 private:
  Cp1250Table table_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CP1250_H_
