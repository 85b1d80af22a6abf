#include "host/http_status.h"

#include <cstring>
#include <string_view>

namespace kalvenor::host {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The status of "HTTP/" version " " three digits and a blank or line end at
// the start of text, or 0 (also while its last byte has not come yet). The
// version is "1.0", "1.1" or "2" (libcurl shows HTTP/2 answers as
// "HTTP/2 200").
int StatusAt(std::string_view text) {
  if (text.substr(0, 5) != "HTTP/") return 0;
  size_t i = 5;
  if (i >= text.size() || !IsDigit(text[i])) return 0;
  ++i;
  if (i < text.size() && text[i] == '.') {
    if (i + 1 >= text.size() || !IsDigit(text[i + 1])) return 0;
    i += 2;
  }
  if (i >= text.size() || text[i] != ' ') return 0;
  ++i;
  if (i + 4 > text.size()) return 0;
  if (!IsDigit(text[i]) || !IsDigit(text[i + 1]) || !IsDigit(text[i + 2])) return 0;
  const char after = text[i + 3];
  if (after != ' ' && after != '\r' && after != '\n') return 0;
  return (text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
}

}  // namespace

void HttpStatusReader::Feed(unsigned char byte) {
  if (status_ != 0) return;
  if (length_ == kWindow) {
    std::memmove(window_, window_ + 1, kWindow - 1);
    length_ -= 1;
  }
  window_[length_++] = static_cast<char>(byte);
  for (size_t start = 0; start + 10 <= length_; ++start) {
    if (window_[start] != 'H') continue;
    const int status = StatusAt(std::string_view(window_ + start, length_ - start));
    if (status >= 200) {
      status_ = status;
      return;
    }
    if (status >= 100) {
      // An interim answer: the final status line follows.
      length_ = 0;
      return;
    }
  }
}

}  // namespace kalvenor::host
