// The HTTP status of an answer, read from the received bytes of the trace as
// they come: the first status line that is not 1xx ("HTTP/1.1 401
// Unauthorized" gives 401). Only a few bytes are held at any time; TLS
// records before the status line are passed over.
#ifndef KALVENOR_HOST_HTTP_STATUS_H_
#define KALVENOR_HOST_HTTP_STATUS_H_

#include <cstddef>

namespace kalvenor::host {

class HttpStatusReader {
 public:
  void Reset() { *this = HttpStatusReader(); }
  void Feed(unsigned char byte);
  // 0 until a final status line has been read.
  int status() const { return status_; }

 private:
  static constexpr size_t kWindow = 16;  // "HTTP/1.1 200 " is 13 bytes
  int status_ = 0;
  size_t length_ = 0;
  char window_[kWindow] = {};
};

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_HTTP_STATUS_H_
