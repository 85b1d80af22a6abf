#include "aoc_client/header_mask.h"

#include <string_view>

namespace kalvenor {
namespace {

constexpr std::string_view kMaskedNames[] = {"authorization", "proxy-authorization"};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the line starting at `begin` names a masked header; gives the
// position right behind its colon.
bool NamesMaskedHeader(std::string_view block, size_t begin, size_t* after_colon) {
  for (std::string_view name : kMaskedNames) {
    if (block.size() - begin <= name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = AsciiLower(block[begin + i]) == name[i];
    if (same && block[begin + name.size()] == ':') {
      *after_colon = begin + name.size() + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string MaskCredentialHeaders(const char* block, size_t size) {
  std::string masked(block, size);
  const std::string_view view(block, size);
  size_t line = 0;
  while (line < size) {
    size_t line_end = view.find_first_of("\r\n", line);
    if (line_end == std::string_view::npos) line_end = size;
    size_t value = 0;
    if (NamesMaskedHeader(view, line, &value)) {
      while (value < line_end && (view[value] == ' ' || view[value] == '\t')) ++value;
      for (size_t i = value; i < line_end; ++i) masked[i] = '*';
    }
    // The next line starts right after an LF.
    const size_t lf = view.find('\n', line_end);
    if (lf == std::string_view::npos) break;
    line = lf + 1;
  }
  return masked;
}

}  // namespace kalvenor
