/*
 * Converts through one iconv descriptor, opened by the constructor and kept for the object's life;
 * when it cannot be opened, Convert falls back to AsciiWithReplacements.
 */
#include "host/cp1250.h"

#include <iconv.h>

#include <cerrno>

namespace kalvenor::host {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

Cp1250ToUtf8::Cp1250ToUtf8() : converter_(iconv_open("UTF-8", "CP1250")) {}

Cp1250ToUtf8::~Cp1250ToUtf8() {
  if (static_cast<iconv_t>(converter_) != kNoConverter) iconv_close(static_cast<iconv_t>(converter_));
}

std::string Cp1250ToUtf8::Convert(std::string_view text) {
  const iconv_t cd_ = static_cast<iconv_t>(converter_);
  if (cd_ == kNoConverter) return AsciiWithReplacements(text);
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[256];
  while (in_left > 0) {
    char* dest = buffer;
    size_t dest_left = sizeof buffer;
    const size_t rc = iconv(cd_, &in, &in_left, &dest, &dest_left);
    // iconv moves dest even when it then fails, so the output is kept before the result is
    // checked. An undefined byte between a and b thus gives a, U+FFFD and b: 1 + 3 + 1 = 5 bytes.
    out.append(buffer, static_cast<size_t>(dest - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    // Only the buffer was full: the next round goes on from in with an empty one.
    if (errno == E2BIG) continue;
    // An undefined byte (or, in theory, an incomplete sequence): replace it
    // and go on with the next one.
    out += kReplacement;
    ++in;
    --in_left;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace kalvenor::host
