#include "host/http_status.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvenor::host {
namespace {

TEST(HttpStatusTest, TheFinalStatusLineOfTheReceivedBytesIsRead) {
  struct Case {
    std::string received;
    int status;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200},
      {"HTTP/1.1 401 Unauthorized\r\n", 401},
      {"HTTP/1.0 404\r\n", 404},
      {"HTTP/2 503 \r\n", 503},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n", 204},
      // TLS records may come first; their bytes are passed over.
      {std::string("\x16\x03\x03\x00\x10HTTP/\x01\xFFHTTP/1.1", 20) + " 302 Found\r\n", 302},
      // After the status, the body cannot change it.
      {"HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 500 x\r\n", 200},
      // Not a status line, or not yet a whole one.
      {"HTTP/1.1 20", 0},
      {"HTTP/1.1 200", 0},
      {"HTTP/1.1 2000 x\r\n", 0},
      {"HTTP/x 200 OK\r\n", 0},
      {"HTTP/1.1200 OK\r\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    HttpStatusReader reader;
    for (const char byte : c.received) reader.Feed(static_cast<unsigned char>(byte));
    EXPECT_EQ(reader.status(), c.status) << "received " << c.received;
    reader.Reset();
    EXPECT_EQ(reader.status(), 0) << "after a reset: " << c.received;
  }
}

}  // namespace
}  // namespace kalvenor::host
