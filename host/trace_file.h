// The raw HTTP conversation as the driver forwards it: sent blocks and
// received bytes, written as they are, to a file only its owner can read.
#ifndef KALVENOR_HOST_TRACE_FILE_H_
#define KALVENOR_HOST_TRACE_FILE_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace kalvenor::host {

class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Creates or truncates the file with mode 0600 (also when it existed with
  // another mode). False with a message on failure.
  bool Open(const std::string& path, std::string* error);

  void Write(const unsigned char* bytes, size_t length);
  void Flush();

 private:
  std::FILE* out_ = nullptr;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_TRACE_FILE_H_
