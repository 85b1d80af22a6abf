#include "host/reference/log/trace_file.h"

#include "platform/os/env.h"

namespace kalvenor::host {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

TraceFile::TraceFile() : last_write_(platform::GetEnv()->Now().dValue) {}

TraceFile::~TraceFile() { Flush(); }

bool TraceFile::Open(const std::string& path, std::string* error) {
  OutputFile file;
  if (!file.Open("trace file", path, OpenMode::kTruncate, true, error)) return false;
  out_.TakeFrom(file);
  path_ = path;
  return true;
}

bool TraceFile::Reopen(std::string* error) {
  if (path_.empty()) return true;
  Flush();
  OutputFile file;
  if (!file.Open("trace file", path_, OpenMode::kAppend, true, error)) return false;
  out_.TakeFrom(file);
  return true;
}

void TraceFile::Write(const unsigned char* bytes, size_t length) {
  if (!out_.is_open() || bytes == nullptr || length == 0) return;
  buffer_.append(reinterpret_cast<const char*>(bytes), length);
  if (buffer_.size() >= kBufferSize) Flush();
}

void TraceFile::Flush() {
  if (buffer_.empty()) return;
  last_write_ = platform::GetEnv()->Now().dValue;
  std::string error;
  if (!out_.Write(buffer_, &error) && error_.empty()) error_ = error;
  buffer_.clear();
}

void TraceFile::FlushIfDue() {
  if (!buffer_.empty() && platform::GetEnv()->Now().dValue != last_write_) Flush();
}

std::string TraceFile::TakeError() {
  std::string error = std::move(error_);
  error_.clear();
  return error;
}

void TraceFile::FinishPoll(PollStats*, PollFailures* failures) {
  Flush();
  const std::string error = TakeError();
  if (!error.empty()) failures->Record(error);
}

void TraceFile::Reopen(const std::string& why, Reopened* reopened) {
  if (path_.empty() || (reopened->moved_only && SameFile(path_, out_))) return;
  std::string error;
  const bool ok = Reopen(&error);
  reopened->Add(ok, "the trace file", path_, why, error);
}

void TraceFile::FindMoved(std::string* moved) const { NoteIfMoved(out_, "the trace file", moved); }

}  // namespace kalvenor::host
