// The POSIX side of host/reference/system/cp1250.h: iconv, once per byte, at start.
#include <iconv.h>

#include "host/reference/system/cp1250.h"

namespace kalvenor::host {

bool SystemCp1250(std::array<std::string, 256>* utf8) {
  const iconv_t converter = iconv_open("UTF-8", "CP1250");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  for (unsigned byte = 0; byte < 256; ++byte) {
    char in_byte = static_cast<char>(byte);
    char* in = &in_byte;
    size_t in_left = 1;
    char buffer[8];
    char* out = buffer;
    size_t out_left = sizeof buffer;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const size_t rc = iconv(converter, &in, &in_left, &out, &out_left);
    (*utf8)[byte] = rc == static_cast<size_t>(-1) || in_left != 0
                        ? std::string()
                        : std::string(buffer, static_cast<size_t>(out - buffer));
  }
  iconv_close(converter);
  return true;
}

}  // namespace kalvenor::host
