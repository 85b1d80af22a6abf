#include "host/log_sink.h"

#include <ctime>

#include "host/date_stamp.h"

namespace kalvenor::host {

std::string EscapeControls(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string FormatLogLines(const std::string& stamp, std::string_view utf8_text) {
  std::string out = stamp;
  out.push_back(' ');
  const std::string indent(stamp.size() + 1, ' ');
  size_t start = 0;
  bool first = true;
  while (true) {
    const size_t end = utf8_text.find('\n', start);
    const std::string_view line = utf8_text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!first) out += indent;
    out += line;
    out.push_back('\n');
    first = false;
    if (end == std::string_view::npos || end + 1 == utf8_text.size()) break;
    start = end + 1;
  }
  return out;
}

LogSink::LogSink(std::FILE* out) : out_(out) {}

void LogSink::DriverMessage(const KalvenorDateTime* time, const char* text) {
  const std::string utf8 = converter_.Convert(EscapeControls(text != nullptr ? text : ""));
  Write(FormatLogLines(FormatDateTime(time), utf8));
}

void LogSink::HostMessage(std::string_view utf8_text) {
  Write(FormatLogLines(FormatLocalTime(std::time(nullptr)), EscapeControls(utf8_text)));
}

void LogSink::Write(const std::string& lines) {
  std::fwrite(lines.data(), 1, lines.size(), out_);
  std::fflush(out_);
}

}  // namespace kalvenor::host
