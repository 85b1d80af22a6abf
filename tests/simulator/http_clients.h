// Two small HTTP clients for the simulator tests: libcurl for whole
// transfers, and a raw socket for what libcurl hides (chunk framing, a
// connection that stays silent).
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kalvenor::sim::testing {

struct CurlResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// One GET; user_password "user:password" or empty for none; ca_file the
// certificate to trust for https, or empty for the system's defaults.
CurlResult CurlGet(const std::string& url, const std::string& user_password = {},
                   const std::string& ca_file = {});

// A plain TCP connection to 127.0.0.1 that sends one request.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  // Reads what arrives within timeout_ms (or until the peer closes) and
  // appends it to received(). Returns false when the peer has closed.
  bool ReadFor(int timeout_ms);
  // Reads until `marker` has arrived, the peer closes or timeout_ms passes.
  bool ReadUntil(const std::string& marker, int timeout_ms);
  // Reads until the peer closes or timeout_ms passes; true when it closed.
  bool ReadToClose(int timeout_ms);
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

// A GET of "/" on a fresh connection, read to its close.
std::string RawGet(int port, int timeout_ms = 10000);

// The pieces of a chunked body; complete when the closing zero chunk came.
struct Chunks {
  std::vector<std::size_t> sizes;
  std::string data;
  bool complete = false;
  bool well_formed = true;
};
Chunks DecodeChunked(const std::string& body);

// The head (up to and without the blank line) and the rest of a response.
void SplitResponse(const std::string& response, std::string& head, std::string& rest);

}  // namespace kalvenor::sim::testing
