#include "host/reference/log/log_sink.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "host/reference/system/file_names.h"
#include "platform/os/env.h"

namespace kalvenor::host {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

// Bytes copied as they are in both kinds of text: printable ASCII and tab.
constexpr std::array<bool, 256> PlainBytes() {
  std::array<bool, 256> plain{};
  for (unsigned byte = 0x20; byte < 0x7F; ++byte) plain[byte] = true;
  plain['\t'] = true;
  return plain;
}
constexpr std::array<bool, 256> kPlain = PlainBytes();

// Whether one of eight bytes is not plain printable ASCII: below 0x20, 0x7F
// or above 127 (tab is then looked at byte by byte). The log's texts are
// almost all plain, so most of them pass eight bytes at a time.
bool AnyNotPlain(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t below_blank = (w - kOnes * 0x20) & ~w;
  const uint64_t del = w ^ (kOnes * 0x7F);
  const uint64_t is_del = (del - kOnes) & ~del;
  return ((below_blank | is_del | w) & kHigh) != 0;
}

}  // namespace

void AppendLogLines(std::string_view stamp, std::string_view text, const Cp1250Table* table, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  out->append(stamp);
  out->push_back(' ');
  const size_t indent = stamp.size() + 1;
  size_t i = 0;
  while (i < text.size()) {
    const size_t run = i;
    for (uint64_t w = 0; i + 8 <= text.size(); i += 8) {
      std::memcpy(&w, text.data() + i, 8);
      if (AnyNotPlain(w)) break;
    }
    while (i < text.size() && kPlain[static_cast<unsigned char>(text[i])]) ++i;
    out->append(text.data() + run, i - run);
    if (i == text.size()) break;
    const unsigned char byte = static_cast<unsigned char>(text[i++]);
    if (byte == '\n') {
      out->push_back('\n');
      if (i < text.size()) out->append(indent, ' ');
    } else if (byte >= 0x80 && table != nullptr) {
      out->append((*table)[byte].bytes, (*table)[byte].size);
    } else if (const size_t length = byte >= 0x80 ? Utf8SequenceLength(text, i - 1) : 0; length > 0) {
      out->append(text.data() + i - 1, length);
      i += length - 1;
    } else {
      // A control byte, or a byte of UTF-8 text that does not decode (a
      // path in another encoding).
      const char escaped[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      out->append(escaped, 4);
    }
  }
  if (text.empty() || text.back() != '\n') out->push_back('\n');
}

LogSink::LogSink() : last_write_(platform::GetEnv()->Now().dValue) {
  out_.UseStandardError();
  block_.reserve(kBlockSize + 4096);
}

LogSink::~LogSink() { Flush(); }

bool LogSink::Open(const std::string& path, std::string* error) {
  OutputFile file;
  if (!file.Open("log file", path, OpenMode::kAppend, false, error)) return false;
  Flush();
  out_.TakeFrom(file);
  path_ = path;
  failing_ = false;
  return true;
}

bool LogSink::Reopen(std::string* error) {
  Flush();
  return path_.empty() || Open(path_, error);
}

void LogSink::DriverMessage(const KalvenorDateTime* time, const char* text) {
  bool new_second = false;
  const std::string_view stamp = stamps_.Format(time, &new_second);
  AppendLogLines(stamp, text != nullptr ? std::string_view(text) : std::string_view(), &converter_.table(), &block_);
  block_messages_ += 1;
  if (block_.size() >= kBlockSize) {
    Flush();
  } else if (new_second) {
    FlushIfDue();
  }
}

void LogSink::HostMessage(std::string_view utf8_text) {
  Flush();
  std::string lines;
  AppendLogLines(FormatLocalTime(std::time(nullptr)), utf8_text, nullptr, &lines);
  std::string error;
  if (!Write(lines, &error) && !path_.empty()) WriteToStandardError(lines);
}

void LogSink::Flush() {
  if (block_.empty()) return;
  std::string error;
  if (!Write(block_, &error)) {
    lost_ += block_messages_;
    if (error_.empty()) {
      // Said once in every poll in which the log fails (TakeError starts
      // the next round).
      error_ = error;
      if (!path_.empty()) WriteToStandardError("kalvenor-host: " + error + "\n");
    }
  }
  block_.clear();
  block_messages_ = 0;
}

void LogSink::FlushIfDue() {
  if (block_.empty()) return;
  if (platform::GetEnv()->Now().dValue != last_write_) Flush();
}

std::string LogSink::TakeError(int64_t* lost_messages) {
  Flush();
  std::string error = std::move(error_);
  error_.clear();
  *lost_messages = lost_;
  lost_ = 0;
  return error;
}

bool LogSink::Write(std::string_view lines, std::string* error) {
  last_write_ = platform::GetEnv()->Now().dValue;
  // A line that a failed write cut short is ended first, so that the next
  // lines start a line of their own.
  if (failing_ && !out_.Write("\n", error)) return false;
  failing_ = !out_.Write(lines, error);
  return !failing_;
}

void LogSink::FinishPoll(PollStats*, PollFailures* failures) {
  int64_t lost = 0;
  const std::string error = TakeError(&lost);
  if (!error.empty()) failures->Record(error + " (" + std::to_string(lost) + " messages not written)");
}

void LogSink::Reopen(const std::string& why, Reopened* reopened) {
  if (path_.empty() || (reopened->moved_only && SameFile(path_, out_))) return;
  std::string error;
  const bool ok = Reopen(&error);
  reopened->Add(ok, "the log file", path_, why, error);
}

void LogSink::FindMoved(std::string* moved) const {
  if (!path_.empty()) NoteIfMoved(out_, "the log file", moved);
}

void LogSink::WriteToStandardError(std::string_view text) {
  OutputFile standard_error;
  standard_error.UseStandardError();
  std::string ignored;
  standard_error.Write(text, &ignored);
}

}  // namespace kalvenor::host
