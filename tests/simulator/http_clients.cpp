/*
 * Fetches responses for the simulator tests in two ways. CurlGet runs a whole transfer through
 * libcurl and returns code, status and decoded body, while RawConnection keeps the bytes as they
 * came from the socket. All reading on the raw side goes through ReadFor, which adds to received_
 * and sets closed_; ReadUntil and ReadToClose repeat it until their condition or the deadline is
 * met. SplitResponse and DecodeChunked then take the collected text apart, in that order for a
 * chunked response.
 */
#include "tests/simulator/http_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace kalvenor::sim::testing {
namespace {

// libcurl takes a return value other than the number of bytes offered as a write error and aborts
// the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

CurlResult CurlGet(const std::string& url, const std::string& user_password, const std::string& ca_file) {
  CurlResult result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    result.code = CURLE_FAILED_INIT;
    return result;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  // curl_easy_setopt takes variable arguments and reads a long here, hence the L.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!user_password.empty()) curl_easy_setopt(curl, CURLOPT_USERPWD, user_password.c_str());
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  result.code = curl_easy_perform(curl);
  // The status stays 0 when no response arrived, so code tells a failed transfer from an HTTP
  // error such as 401, which still gives CURLE_OK.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  return result;
}

RawConnection::RawConnection(int port) {
  // SOCK_CLOEXEC keeps a program started by a test from inheriting the socket and holding the
  // connection open.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    // With -1, connected() is false, Send fails and the destructor does not close the descriptor a
    // second time.
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // send may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test program.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

bool RawConnection::ReadFor(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (fd_ >= 0 && !closed_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd entry{fd_, POLLIN, 0};
    // A timeout leaves the loop with closed_ unchanged, so ReadFor returns true then as well; true
    // means not closed, not that data came.
    if (::poll(&entry, 1, static_cast<int>(left)) <= 0) break;
    char buffer[16384];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // 0 is the peer's orderly close, and an error such as a reset counts as closed too.
    if (n <= 0) {
      closed_ = true;
      break;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return !closed_;
}

bool RawConnection::ReadUntil(const std::string& marker, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The search covers everything received so far, so a marker split over two reads is found, and
  // one that came earlier needs no further read.
  while (received_.find(marker) == std::string::npos && !closed_ && Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ReadFor(static_cast<int>(left > 0 ? left : 1));
  }
  return received_.find(marker) != std::string::npos;
}

bool RawConnection::ReadToClose(int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!closed_ && Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ReadFor(static_cast<int>(left > 0 ? left : 1));
  }
  return closed_;
}

std::string RawGet(int port, int timeout_ms) {
  RawConnection connection(port);
  // Connection: close asks the server to hang up after the response; otherwise the read below
  // would last until its timeout.
  connection.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  connection.ReadToClose(timeout_ms);
  return connection.received();
}

Chunks DecodeChunked(const std::string& body) {
  Chunks chunks;
  std::size_t position = 0;
  while (position < body.size()) {
    const std::size_t line_end = body.find("\r\n", position);
    if (line_end == std::string::npos) {
      chunks.well_formed = false;
      break;
    }
    char* end = nullptr;
    const std::string size_text = body.substr(position, line_end - position);
    const unsigned long size = std::strtoul(size_text.c_str(), &end, 16);
    // The whole line must be a hexadecimal number, so a chunk extension such as "5;x" counts as
    // malformed.
    if (size_text.empty() || end != size_text.c_str() + size_text.size()) {
      chunks.well_formed = false;
      break;
    }
    position = line_end + 2;
    if (size == 0) {
      // In "5\r\nhello\r\n0\r\n\r\n" the data starts at 3, the next size line at 10, and the
      // closing blank line is looked for at 13. A body that stops before its zero chunk stays well
      // formed but is not complete.
      chunks.complete = body.compare(position, 2, "\r\n") == 0;
      break;
    }
    // The length is checked first, so that compare and append stay within the body.
    if (position + size + 2 > body.size() || body.compare(position + size, 2, "\r\n") != 0) {
      chunks.well_formed = false;
      break;
    }
    chunks.sizes.push_back(size);
    chunks.data.append(body, position, size);
    position += size + 2;
  }
  return chunks;
}

void SplitResponse(const std::string& response, std::string& head, std::string& rest) {
  const std::size_t blank = response.find("\r\n\r\n");
  if (blank == std::string::npos) {
    head = response;
    rest.clear();
    return;
  }
  head = response.substr(0, blank);
  // Skips the four bytes of the blank line; the last header in head is left without its line end.
  rest = response.substr(blank + 4);
}

}  // namespace kalvenor::sim::testing
