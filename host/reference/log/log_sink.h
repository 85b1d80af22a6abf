// The host's log: one line per driver message, stamped with the date-time
// the driver passed, converted to UTF-8, further lines of a message indented
// under its text. Lines are gathered in a block of about 64 KiB and written
// when it is full, before every line of the host's own, at the end of every
// poll and at least once a second while lines come (FlushIfDue, on the
// clock of platform/os/env.h, so that tests script it). Every
// write is checked: a log that cannot be written is reported on standard
// error, with its cause, in every poll where it fails.
#ifndef KALVENOR_HOST_LOG_SINK_H_
#define KALVENOR_HOST_LOG_SINK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "host/reference/events/host_lines.h"
#include "host/reference/events/poll_sink.h"
#include "host/reference/system/cp1250.h"
#include "host/reference/system/date_stamp.h"
#include "host/reference/system/files.h"
#include "kalvenor.h"

namespace kalvenor::host {

// Appends the log lines of one message to out: the stamp, a blank and the
// first line of the text; every further line of the text (after a line
// feed) indented by the stamp's width plus one. Each line ends in a line
// feed; a final line feed adds no empty line. Control bytes other than tab
// and line feed are shown as \xHH, so that a server cannot move the cursor
// of a terminal or split a log line. With a table the text is code page
// 1250 and converted; without, it is UTF-8 and kept as it is, but for
// bytes that do not decode (a path in another encoding), shown as \xHH too.
void AppendLogLines(std::string_view stamp, std::string_view text, const Cp1250Table* table, std::string* out);

// As a sink of the poll's events: every driver message, written out at
// least once a second while the poll runs and before its work at its end;
// a failed write fails the poll; reopened for log rotation.
class LogSink final : public HostLines, public PollSink {
 public:
  // Writes to standard error until Open names a file.
  LogSink();
  ~LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  // Appends to the file at path (created 0600, never through a symbolic
  // link). False with a message; the sink then keeps its old file.
  bool Open(const std::string& path, std::string* error);
  // Writes what is gathered, then opens the same path anew (after the file
  // was moved away for rotation).
  bool Reopen(std::string* error);

  // One message of the driver: code page 1250 text, the driver's date-time.
  void DriverMessage(const KalvenorDateTime* time, const char* text) override;

  // One line of the host itself (UTF-8), stamped with the current local time
  // and written at once, after what was gathered. While the log file cannot
  // be written, it goes to standard error too.
  void HostMessage(std::string_view utf8_text) override;

  unsigned TakesFrequent() const override { return kMessages; }
  void Tick() override { FlushIfDue(); }
  void PollEnding() override { Flush(); }
  void FinishPoll(PollStats* stats, PollFailures* failures) override;
  void Reopen(const std::string& why, Reopened* reopened) override;
  void FindMoved(std::string* moved) const override;

  // Writes what is gathered.
  void Flush();
  // Writes what is gathered when the clock has moved to another second
  // since the last write.
  void FlushIfDue();

  // Writes what is gathered; then the first write error of a driver message
  // since the last call, or empty, with the count of driver messages that
  // did not reach the file whole. Clears both. (Host lines that fail go to
  // standard error.)
  std::string TakeError(int64_t* lost_messages);

  const Cp1250ToUtf8& converter() const { return converter_; }
  const OutputFile& file() const { return out_; }

 private:
  bool Write(std::string_view lines, std::string* error);
  static void WriteToStandardError(std::string_view text);

  OutputFile out_;
  std::string path_;
  std::string error_;
  int64_t lost_ = 0;
  bool failing_ = false;  // the last write failed
  Cp1250ToUtf8 converter_;
  DateTimeStamps stamps_;
  std::string block_;          // lines not written yet
  int64_t block_messages_ = 0;  // driver messages in block_
  double last_write_ = 0.0;  // the clock's reading at the last write
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_LOG_SINK_H_
