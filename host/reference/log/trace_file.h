// The raw HTTP conversation as the driver forwards it: sent blocks and
// received bytes, written as they are, to a file only its owner can read.
#ifndef KALVENOR_HOST_TRACE_FILE_H_
#define KALVENOR_HOST_TRACE_FILE_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "host/reference/system/files.h"

namespace kalvenor::host {

class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Creates or truncates the file with mode 0600 (also when it existed with
  // another mode), never through a symbolic link. False with a message.
  bool Open(const std::string& path, std::string* error);
  // Writes what is buffered, then opens the path anew for appending (after
  // the file was moved away for rotation).
  bool Reopen(std::string* error);

  // Gathered in a block of about 64 KiB, written when it is full; a failed
  // write shows in TakeError.
  void Write(const unsigned char* bytes, size_t length);
  void Flush();
  // Flush when the last write is a second ago or more, so that a reader can
  // follow a long transfer.
  void FlushIfDue();

  // The first write error since the last call, or empty. Clears it.
  std::string TakeError();

  const std::string& path() const { return path_; }
  const OutputFile& file() const { return out_; }

 private:
  OutputFile out_;
  std::string path_;
  std::string buffer_;
  std::string error_;
  std::chrono::steady_clock::time_point last_write_ = std::chrono::steady_clock::now();
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_TRACE_FILE_H_
