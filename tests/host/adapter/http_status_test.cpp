#include "host/reference/adapter/http_status.h"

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

TEST(HttpStatusTest, ARedirectsLocationIsReadToTheEndOfTheHeaders) {
  struct Case {
    std::string received;
    int status;
    std::string location;
    bool done;  // nothing more to read
  };
  const std::string long_path(5000, 'p');
  const std::string long_answer = std::string("HTTP/1.1 301 x\r\nLocation: /").append(long_path).append("\r\n\r\n");
  const std::string long_location = std::string("/").append(long_path, 0, HttpStatusReader::kMaxLocation - 1);
  const Case cases[] = {
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: http://new.example:8080/calls\r\nContent-Length: 3\r\n\r\n"
       "abc",
       301, "http://new.example:8080/calls", true},
      {"HTTP/1.1 302 Found\nlocation:/v2/calls \n\n", 302, "/v2/calls", true},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 307 x\r\nX: 1\r\nLOCATION:\thttps://a/b?c=1\r\n\r\n", 307,
       "https://a/b?c=1", true},
      // Bytes outside printable ASCII are shown, a long value is cut.
      {"HTTP/1.1 308 x\r\nLocation: /a\x1B[2J b\xE8\r\n\r\n", 308, "/a\\x1B[2J\\x20b\\xE8", true},
      {long_answer, 301, long_location, true},
      // No Location; the header block not ended yet; a header only named so.
      {"HTTP/1.1 303 See Other\r\n\r\n", 303, "", true},
      {"HTTP/1.1 301 x\r\nLocation: /later", 301, "", false},
      {"HTTP/1.1 301 x\r\nX-Location: /no\r\n\r\nLocation: /body\r\n", 301, "", true},
      // Other answers are done with the status line.
      {"HTTP/1.1 200 OK\r\nLocation: /ignored\r\n\r\n", 200, "", true},
      {"HTTP/1.1 404", 0, "", false},
  };
  for (const Case& c : cases) {
    HttpStatusReader reader;
    for (const char byte : c.received) reader.Feed(static_cast<unsigned char>(byte));
    EXPECT_EQ(reader.status(), c.status) << "received " << c.received;
    EXPECT_EQ(reader.location(), c.location) << "received " << c.received;
    EXPECT_EQ(reader.done(), c.done) << "received " << c.received;
  }
  HttpStatusReader reader;
  for (const char byte : std::string("HTTP/1.1 200 OK\r")) reader.Feed(static_cast<unsigned char>(byte));
  EXPECT_TRUE(reader.done()) << "a 200 is done once its code is read";
}

}  // namespace
}  // namespace kalvenor::host
