// The host's log: one line per driver message, stamped with the date-time
// the driver passed, converted to UTF-8, further lines of a message indented
// under its text. Every write is checked: a log that cannot be written is
// reported on standard error, with its cause, in every poll where it fails.
#ifndef KALVENOR_HOST_LOG_SINK_H_
#define KALVENOR_HOST_LOG_SINK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "host/cp1250.h"
#include "host/files.h"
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
  // Writes to standard error until Open names a file.
  LogSink();

  // Appends to the file at path (created 0600, never through a symbolic
  // link). False with a message; the sink then keeps its old file.
  bool Open(const std::string& path, std::string* error);
  // Opens the same path anew (after the file was moved away for rotation).
  bool Reopen(std::string* error);

  // One message of the driver: code page 1250 text, the driver's date-time.
  void DriverMessage(const KalvenorDateTime* time, const char* text);

  // One line of the host itself (UTF-8), stamped with the current local time.
  // While the log file cannot be written, it goes to standard error too.
  void HostMessage(std::string_view utf8_text);

  // The first write error of a driver message since the last call, or
  // empty; with the count of driver messages that did not reach the file
  // whole. Clears both. (Host lines that fail go to standard error.)
  std::string TakeError(int64_t* lost_messages);

  Cp1250ToUtf8& converter() { return converter_; }
  const OutputFile& file() const { return out_; }

 private:
  bool Write(const std::string& lines, std::string* error);
  static void WriteToStandardError(const std::string& text);

  OutputFile out_;
  std::string path_;
  std::string error_;
  int64_t lost_ = 0;
  bool failing_ = false;  // the last write failed
  Cp1250ToUtf8 converter_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_LOG_SINK_H_
