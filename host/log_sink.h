// The host's log: one line per driver message, stamped with the date-time
// the driver passed, converted to UTF-8, further lines of a message indented
// under its text.
#ifndef KALVENOR_HOST_LOG_SINK_H_
#define KALVENOR_HOST_LOG_SINK_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "host/cp1250.h"
#include "kalvenor.h"

namespace kalvenor::host {

// Control bytes other than tab and line feed shown as \xHH, so that a server
// cannot move the cursor of a terminal or split a log line.
std::string EscapeControls(std::string_view text);

// The stamp, a blank and the first line of the text; every further line of
// the text (after a line feed) indented by the stamp's width plus one. Each
// line ends in a line feed; a final line feed adds no empty line.
std::string FormatLogLines(const std::string& stamp, std::string_view utf8_text);

class LogSink {
 public:
  // Writes to out, which the caller keeps open while the sink is used.
  explicit LogSink(std::FILE* out);

  // One message of the driver: code page 1250 text, the driver's date-time.
  void DriverMessage(const KalvenorDateTime* time, const char* text);

  // One line of the host itself (UTF-8), stamped with the current local time.
  void HostMessage(std::string_view utf8_text);

  Cp1250ToUtf8& converter() { return converter_; }

 private:
  void Write(const std::string& lines);

  std::FILE* out_;
  Cp1250ToUtf8 converter_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_LOG_SINK_H_
