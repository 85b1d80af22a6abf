#include "host/reference/adapter/http_status.h"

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
  if (done_) return;
  if (status_ != 0) {
    FeedHeader(byte);
    return;
  }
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
      done_ = status < 300 || status >= 400;
      // The byte after the code may already end the status line.
      in_status_line_ = byte != '\n';
      return;
    }
    if (status >= 100) {
      // An interim answer: the final status line follows.
      length_ = 0;
      return;
    }
  }
}

// Header lines of a 3xx answer, up to the empty line that ends the block.
void HttpStatusReader::FeedHeader(unsigned char byte) {
  if (in_status_line_) {
    in_status_line_ = byte != '\n';
    return;
  }
  if (byte == '\n') {
    EndHeaderLine();
    return;
  }
  line_length_ += 1;
  if (line_.size() < kMaxLocation + 16) line_.push_back(static_cast<char>(byte));
}

void HttpStatusReader::EndHeaderLine() {
  std::string_view line(line_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const bool empty = line_length_ == 0 || (line_length_ == 1 && line_ == "\r");
  line_length_ = 0;
  if (empty) {
    done_ = true;
    line_.clear();
    return;
  }
  constexpr std::string_view kName = "location:";
  bool named = line.size() >= kName.size();
  for (size_t i = 0; named && i < kName.size(); ++i) {
    const char c = line[i];
    named = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == kName[i];
  }
  if (named) {
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    static const char kHex[] = "0123456789ABCDEF";
    location_.clear();
    for (const char c : value.substr(0, kMaxLocation)) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u > 0x20 && u < 0x7F) {
        location_.push_back(c);
      } else {
        location_ += "\\x";
        location_.push_back(kHex[u >> 4]);
        location_.push_back(kHex[u & 0xF]);
      }
    }
  }
  line_.clear();
}

}  // namespace kalvenor::host
