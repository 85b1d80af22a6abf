/*
 * Builds a table with the UTF-8 form of each of the 256 byte values, then converts text by looking
 * up the bytes from 0x80 on and copying the ASCII runs between them whole.
 */
#include "host/reference/system/cp1250.h"

#include <cstring>

namespace kalvenor::host {
namespace {

bool HasNoCharacter(unsigned byte) {
  return byte == 0x81 || byte == 0x83 || byte == 0x88 || byte == 0x90 || byte == 0x98;
}

Utf8OfByte Entry(std::string_view utf8) {
  Utf8OfByte entry{};
  // A form longer than three bytes gets size 0, which keeps the copy within the entry.
  entry.size = static_cast<uint8_t>(utf8.size() <= sizeof entry.bytes ? utf8.size() : 0);
  std::memcpy(entry.bytes, utf8.data(), entry.size);
  return entry;
}

// U+0080 to U+00FF in UTF-8.
Utf8OfByte Latin1Entry(unsigned byte) {
  // Two-byte UTF-8: 0x81 gives 0xC2 0x81.
  const char utf8[2] = {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
  return Entry(std::string_view(utf8, 2));
}

}  // namespace

Cp1250Table BuildCp1250Table() {
  std::array<std::string, 256> system;
  const bool has_cp1250 = SystemCp1250(&system);
  Cp1250Table table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    Utf8OfByte& entry = table[byte];
    // The system's form comes first; the later branches serve only bytes it left empty or gave in
    // more than three bytes.
    if (has_cp1250 && !system[byte].empty() && system[byte].size() <= sizeof entry.bytes) {
      entry = Entry(system[byte]);
    } else if (byte < 0x80) {
      entry = Entry(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    } else if (has_cp1250 && HasNoCharacter(byte)) {
      entry = Latin1Entry(byte);
    } else {
      entry = Entry(kReplacement);
    }
  }
  return table;
}

void AppendCp1250AsUtf8(const Cp1250Table& table, std::string_view text, std::string* out) {
  // Start of the ASCII run not yet copied; it moves past each converted byte.
  size_t plain = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) continue;
    out->append(text.data() + plain, i - plain);
    out->append(table[byte].bytes, table[byte].size);
    plain = i + 1;
  }
  // Copies the run after the last converted byte, which is the whole text when it is pure ASCII.
  out->append(text.data() + plain, text.size() - plain);
}

}  // namespace kalvenor::host
