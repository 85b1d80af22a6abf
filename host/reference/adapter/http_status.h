// The HTTP status of an answer, read from the received bytes as they come:
// the first status line that is not 1xx ("HTTP/1.1 401 Unauthorized" gives
// 401). The driver hands every received byte to fnTraceReceived whether or
// not the host keeps a trace file, and the adapter always serves it, so the
// status is known at every poll, before the body's first call. Only a few bytes are held at any time; TLS
// records before the status line are passed over. For a redirect (3xx) the
// header block is read on to its end for the Location the answer carried.
#ifndef KALVENOR_HOST_HTTP_STATUS_H_
#define KALVENOR_HOST_HTTP_STATUS_H_

#include <cstddef>
#include <string>

namespace kalvenor::host {

class HttpStatusReader {
 public:
  void Reset() { *this = HttpStatusReader(); }
  void Feed(unsigned char byte);
  // 0 until a final status line has been read.
  int status() const { return status_; }
  // The value of the Location header of a 3xx answer, blanks around it
  // removed, bytes outside printable ASCII shown as \xHH, at most
  // kMaxLocation bytes of it; empty when there was none.
  const std::string& location() const { return location_; }
  // Nothing more to read: the status is known and, for a 3xx answer, the
  // header block has ended.
  bool done() const { return done_; }

  static constexpr size_t kMaxLocation = 2048;

 private:
  void FeedHeader(unsigned char byte);
  void EndHeaderLine();

  static constexpr size_t kWindow = 16;  // "HTTP/1.1 200 " is 13 bytes
  int status_ = 0;
  bool done_ = false;
  bool in_status_line_ = false;  // the rest of the status line is passed over
  size_t length_ = 0;
  char window_[kWindow] = {};
  std::string line_;  // the header line read so far, up to a bound
  size_t line_length_ = 0;
  std::string location_;
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_HTTP_STATUS_H_
