/*
 * Writes bytes through a buffered stdio stream that is null until Open succeeds; until then Write
 * and Flush do nothing. The destructor closes the stream, which also writes out what is still
 * buffered.
 */
#include "host/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kalvenor::host {

TraceFile::~TraceFile() {
  if (out_ != nullptr) std::fclose(out_);
}

bool TraceFile::Open(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create the trace file " + path + ": " + std::strerror(errno);
    return false;
  }
  // A file that existed keeps its old mode through open(); set it anew.
  if (::fchmod(fd, 0600) != 0) {
    *error = "cannot restrict the trace file " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // From here the stream owns fd and fclose closes both; if fdopen fails, fd must be closed by
  // hand.
  out_ = ::fdopen(fd, "wb");
  if (out_ == nullptr) {
    *error = "cannot open the trace file " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;
}

void TraceFile::Write(const unsigned char* bytes, size_t length) {
  if (out_ != nullptr && bytes != nullptr && length > 0) std::fwrite(bytes, 1, length, out_);
}

void TraceFile::Flush() {
  // Hands the buffered bytes to the system, so other programs can read them while the file stays
  // open.
  if (out_ != nullptr) std::fflush(out_);
}

}  // namespace kalvenor::host
