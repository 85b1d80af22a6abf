/*
 * Turns messages into stamped, indented log lines and writes them to one output, standard error
 * until Open names a file. Driver and host messages both have their control bytes escaped, are
 * laid out by FormatLogLines and go through Write, which records in failing_ whether the output
 * took them. Only driver messages count towards lost_ and error_, which TakeError hands over and
 * resets.
 */
#include "host/log_sink.h"

#include <ctime>

#include "host/date_stamp.h"

namespace kalvenor::host {

std::string EscapeControls(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // As an unsigned value, a byte from 0x80 up cannot turn negative and pass for a control byte.
    // ESC, 0x1B, comes out as the four characters \x1B.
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
    // A line feed at the very end stops the loop, so "a\nb\n" gives two lines, not three. Empty
    // text still gives one line holding just the stamp and the blank.
    if (end == std::string_view::npos || end + 1 == utf8_text.size()) break;
    start = end + 1;
  }
  return out;
}

LogSink::LogSink() { out_.UseStandardError(); }

bool LogSink::Open(const std::string& path, std::string* error) {
  // A local file takes the attempt, so a failure returns before out_, path_ or failing_ is
  // touched.
  OutputFile file;
  if (!file.Open("log file", path, OpenMode::kAppend, false, error)) return false;
  out_.TakeFrom(file);
  path_ = path;
  failing_ = false;
  return true;
}

bool LogSink::Reopen(std::string* error) { return path_.empty() || Open(path_, error); }

void LogSink::DriverMessage(const KalvenorDateTime* time, const char* text) {
  const std::string utf8 = converter_.Convert(EscapeControls(text != nullptr ? text : ""));
  std::string error;
  if (Write(FormatLogLines(FormatDateTime(time), utf8), &error)) return;
  lost_ += 1;
  if (error_.empty()) {
    // Said once in every poll in which the log fails (TakeError starts the
    // next round).
    error_ = error;
    if (!path_.empty()) WriteToStandardError("kalvenor-host: " + error + "\n");
  }
}

void LogSink::HostMessage(std::string_view utf8_text) {
  const std::string lines = FormatLogLines(FormatLocalTime(std::time(nullptr)), EscapeControls(utf8_text));
  std::string error;
  if (!Write(lines, &error) && !path_.empty()) WriteToStandardError(lines);
}

std::string LogSink::TakeError(int64_t* lost_messages) {
  std::string error = std::move(error_);
  // A moved-from string has no promised content, and DriverMessage relies on an empty error_ to
  // record the next failure.
  error_.clear();
  *lost_messages = lost_;
  lost_ = 0;
  return error;
}

bool LogSink::Write(const std::string& lines, std::string* error) {
  // A line that a failed write cut short is ended first, so that the next
  // message starts a line of its own.
  const std::string text = failing_ ? "\n" + lines : lines;
  failing_ = !out_.Write(text, error);
  return !failing_;
}

void LogSink::WriteToStandardError(const std::string& text) {
  OutputFile standard_error;
  standard_error.UseStandardError();
  std::string ignored;
  standard_error.Write(text, &ignored);
}

}  // namespace kalvenor::host
