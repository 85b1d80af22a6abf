#include "host/reference/log/trace_file.h"

namespace kalvenor::host {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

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
  last_write_ = std::chrono::steady_clock::now();
  std::string error;
  if (!out_.Write(buffer_, &error) && error_.empty()) error_ = error;
  buffer_.clear();
}

void TraceFile::FlushIfDue() {
  if (!buffer_.empty() && std::chrono::steady_clock::now() - last_write_ >= std::chrono::seconds(1)) Flush();
}

std::string TraceFile::TakeError() {
  std::string error = std::move(error_);
  error_.clear();
  return error;
}

}  // namespace kalvenor::host
