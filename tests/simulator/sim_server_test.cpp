/*
 * Runs a real SimServer on the loopback address and checks what its clients receive. A test fills
 * SimOptions and hands them to Serve(), which builds and starts the server; the answers are then
 * compared with server.body(). libcurl fetches the answers where the result of a transfer matters,
 * and a raw socket is used where chunk borders or the moment of closing must be seen. The fixture
 * holds one server at a time, so a loop over cases replaces it on each turn. Refused starts are
 * tried on servers outside the fixture.
 */
#include "simulator/sim_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "simulator/basic_auth.h"
#include "simulator/test_certificate.h"
#include "tests/simulator/http_clients.h"

namespace kalvenor::sim {
namespace {

using testing::CurlGet;
using testing::DecodeChunked;
using testing::RawConnection;
using testing::RawGet;
using testing::SplitResponse;

constexpr const char* kGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

class SimServerTest : public ::testing::Test {
 protected:
  // Starts a server with these options; fails the test when it cannot.
  SimServer& Serve(SimOptions options) {
    // The previous server, if there is one, is destroyed by this assignment, so a reference from
    // an earlier call of Serve() must not be used afterwards.
    server_ = std::make_unique<SimServer>(std::move(options));
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a reference. The test therefore runs on after a failed start.
    EXPECT_TRUE(server_->Start(&error)) << error;
    EXPECT_GT(server_->port(), 0);
    return *server_;
  }

  static SimOptions Generated(int calls = 12) {
    SimOptions options;
    options.generator.calls = calls;
    options.generator.seed = 21;
    options.generator.prefix = "385";
    return options;
  }

  std::unique_ptr<SimServer> server_;
};

TEST_F(SimServerTest, ServesTheGeneratedBodyOnAnyPathAndRecordsTheRequest) {
  SimOptions options = Generated();
  options.line_end = LineEnd::kMixed;
  SimServer& server = Serve(options);
  // Serve() got a copy of `options`, and the seed in them is fixed, so the expected body can be
  // rendered here without asking the server for it.
  const std::string want = RenderBody(GenerateCalls(options.generator), LineEnd::kMixed);
  EXPECT_EQ(server.body(), want);
  EXPECT_EQ(server.lines().size(), 12u);
  EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");

  const auto result = CurlGet(server.BaseUrl() + "calls/today?day=1&prefix=385");
  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, want);
  const auto request = server.LastRequest();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->path, "/calls/today");
  EXPECT_EQ(request->query, "day=1&prefix=385");
  EXPECT_EQ(request->target, "/calls/today?day=1&prefix=385");
  EXPECT_EQ(request->authorization, "");
  EXPECT_EQ(server.RequestCount(), 1);

  EXPECT_EQ(CurlGet(server.BaseUrl()).body, want) << "a second request gets the same body";
  EXPECT_EQ(server.LastRequest()->path, "/");
  EXPECT_EQ(server.RequestCount(), 2);
}

TEST_F(SimServerTest, BasicAuthenticationAdmitsOnlyTheRightCredentials) {
  SimOptions options = Generated();
  options.user = "aoc";
  options.password = "S3cret:pw";
  SimServer& server = Serve(options);
  struct Case {
    const char* user_password;
    long status;
  };
  // An empty string sends no credentials at all. "aoc:S3cret:pw2" begins with the right password,
  // so a comparison that looked only at the first characters would wrongly admit it.
  const Case cases[] = {
      {"", 401}, {"aoc:wrong", 401}, {"aoc:S3cret:pw2", 401}, {"other:S3cret:pw", 401}, {"aoc:S3cret:pw", 200},
  };
  for (const Case& c : cases) {
    const auto result = CurlGet(server.BaseUrl(), c.user_password);
    EXPECT_EQ(result.code, CURLE_OK) << c.user_password;
    EXPECT_EQ(result.status, c.status) << c.user_password;
    EXPECT_EQ(result.body, c.status == 200 ? server.body() : "") << c.user_password;
    const auto request = server.LastRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->authorized, c.status == 200) << c.user_password;
    const std::string header = *c.user_password ? "Basic " + Base64Encode(c.user_password) : "";
    EXPECT_EQ(request->authorization, header) << c.user_password;
  }
}

TEST_F(SimServerTest, ConfiguredStatusComesWithTheBody) {
  SimOptions options = Generated();
  options.status = 503;
  SimServer& server = Serve(options);
  const auto result = CurlGet(server.BaseUrl());
  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 503);
  EXPECT_EQ(result.body, server.body());
}

TEST_F(SimServerTest, FixedBodyIsServedByteForByte) {
  SimOptions options;
  // The length is given because the text holds a NUL; taken from the bare pointer, the string
  // would end before it, after 9 bytes. The count is 5 up to the LF, 4 up to the next bar, and 5
  // for the NUL and "|end".
  options.fixed_body = std::string("x|y\r\n\xE8\x9A\x9E|\0|end", 14);
  SimServer& server = Serve(options);
  EXPECT_TRUE(server.lines().empty());
  EXPECT_EQ(CurlGet(server.BaseUrl()).body, *options.fixed_body);
}

TEST_F(SimServerTest, ChunkSizesShapeTheChunkedTransfer) {
  struct Case {
    ChunkRange range;
    const char* name;
  };
  const Case cases[] = {{{7, 7}, "fixed 7"}, {{1, 1}, "fixed 1"}, {{5, 60}, "random 5-60"}};
  for (const Case& c : cases) {
    SimOptions options = Generated(6);
    options.chunk = c.range;
    SimServer& server = Serve(options);
    std::string head;
    std::string rest;
    // libcurl would deliver the body with the chunk framing already removed, so the sizes have to
    // come from the raw answer.
    SplitResponse(RawGet(server.port()), head, rest);
    EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << c.name << ": " << head;
    const auto chunks = DecodeChunked(rest);
    EXPECT_TRUE(chunks.well_formed) << c.name;
    EXPECT_TRUE(chunks.complete) << c.name;
    EXPECT_EQ(chunks.data, server.body()) << c.name;
    // The cuts depend only on the body size, the range and the generator's seed, so the test can
    // plan the same pieces itself.
    EXPECT_EQ(chunks.sizes, PlanPieces(server.body().size(), c.range, options.generator.seed)) << c.name;
    // The last chunk is left out, since it holds the remainder and may be below the minimum: 150
    // bytes in chunks of 7 end with one of 3. Writing i + 1 also keeps an empty list from wrapping
    // below zero.
    for (std::size_t i = 0; i + 1 < chunks.sizes.size(); ++i) {
      EXPECT_GE(chunks.sizes[i], c.range.min) << c.name << ", chunk " << i;
      EXPECT_LE(chunks.sizes[i], c.range.max) << c.name << ", chunk " << i;
    }
    std::string again_head;
    std::string again_rest;
    SplitResponse(RawGet(server.port()), again_head, again_rest);
    EXPECT_EQ(DecodeChunked(again_rest).sizes, chunks.sizes) << c.name << ": every answer is cut alike";
  }
}

TEST_F(SimServerTest, CutAfterClosesTheConnectionBeforeTheAnswerEnds) {
  struct Case {
    ChunkRange range;
    std::size_t cut;
    const char* name;
  };
  // The range {0, 0} turns chunking off. With chunks of 16, byte 100 lies 4 bytes into the seventh
  // chunk (6 * 16 = 96), while 96 falls exactly after the sixth. A cut of 1000000 is past the end,
  // so the whole body comes and only the closing chunk is missing.
  const Case cases[] = {
      {{0, 0}, 100, "with Content-Length"},
      {{0, 0}, 0, "with Content-Length, no body byte"},
      {{16, 16}, 100, "chunked, inside a chunk"},
      {{16, 16}, 96, "chunked, at a chunk border"},
      {{16, 16}, 1000000, "chunked, past the end: no closing chunk"},
  };
  for (const Case& c : cases) {
    SimOptions options = Generated(6);
    options.chunk = c.range;
    options.cut_after = c.cut;
    SimServer& server = Serve(options);
    const std::size_t sent = std::min(c.cut, server.body().size());
    const auto result = CurlGet(server.BaseUrl());
    // libcurl gives this code both when fewer bytes come than Content-Length announced and when a
    // chunked answer lacks its closing chunk.
    EXPECT_EQ(result.code, CURLE_PARTIAL_FILE) << c.name;
    EXPECT_EQ(result.body, server.body().substr(0, sent)) << c.name;
    if (c.range.min > 0) {
      std::string head;
      std::string rest;
      SplitResponse(RawGet(server.port()), head, rest);
      const auto chunks = DecodeChunked(rest);
      EXPECT_TRUE(chunks.well_formed) << c.name;
      EXPECT_FALSE(chunks.complete) << c.name;
      EXPECT_EQ(chunks.data, server.body().substr(0, sent)) << c.name;
    }
  }
}

TEST_F(SimServerTest, DelayComesBeforeEveryPiece) {
  SimOptions options = Generated(3);
  options.delay_ms = 40;
  // Three pieces of the body, so three delays at least.
  const std::size_t third = RenderBody(GenerateCalls(options.generator), options.line_end).size() / 3 + 1;
  // The + 1 makes three pieces enough: 400 bytes give a size of 134 and pieces of 134, 134 and
  // 132. With 133 a fourth piece of one byte would be left over.
  options.chunk = ChunkRange{third, third};
  SimServer& server = Serve(options);
  const auto began = std::chrono::steady_clock::now();
  const auto result = CurlGet(server.BaseUrl());
  const auto elapsed = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.body, server.body());
  // Only a lower bound is checked, because a busy machine can make the answer slower but never
  // quicker than its delays. The steady clock is not moved by changes of the system time.
  EXPECT_GE(elapsed, std::chrono::milliseconds(3 * 40));
}

// A stalled answer and a long delay both hold the connection after the
// headers; Stop() ends them and closes the connection.
TEST_F(SimServerTest, StopEndsAStalledOrDelayedAnswer) {
  struct Case {
    bool stall;
    int delay_ms;
    ChunkRange range;
    const char* name;
  };
  const Case cases[] = {
      {true, 0, {0, 0}, "stall"},
      {true, 0, {8, 8}, "stall, chunked"},
      {false, kMaxDelayMs, {0, 0}, "delay"},
  };
  for (const Case& c : cases) {
    SimOptions options = Generated(4);
    options.stall = c.stall;
    options.delay_ms = c.delay_ms;
    options.chunk = c.range;
    SimServer& server = Serve(options);
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.connected()) << c.name;
    ASSERT_TRUE(connection.Send(kGet)) << c.name;
    ASSERT_TRUE(connection.ReadUntil("\r\n\r\n", 10000)) << c.name << ": the headers come";
    // The head is measured up to its blank line, not by what has been received, so that a body
    // byte read along with the headers shows up as a difference below.
    const std::size_t head_size = connection.received().find("\r\n\r\n") + 4;
    EXPECT_EQ(connection.received().substr(0, 12), "HTTP/1.1 200") << c.name;
    EXPECT_TRUE(connection.ReadFor(300)) << c.name << ": the connection stays open";
    EXPECT_EQ(connection.received().size(), head_size) << c.name << ": nothing follows the headers";

    const auto began = std::chrono::steady_clock::now();
    server.Stop();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, std::chrono::seconds(3)) << c.name << ": Stop() does not wait for the answer";
    // Returning quickly is not enough, as the client must see the close too. The size is compared
    // once more to catch body bytes sent while stopping.
    EXPECT_TRUE(connection.ReadToClose(5000)) << c.name << ": the connection is closed";
    EXPECT_EQ(connection.received().size(), head_size) << c.name;
  }
}

TEST_F(SimServerTest, ServesHttpsWithATestCertificate) {
  const auto dir = std::filesystem::temp_directory_path() / ("aoc-sim-tls-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  std::string error;
  ASSERT_TRUE(WriteTestCertificate(cert, key, &error)) << error;
  // The private key must be readable and writable by its owner alone (mode 0600). The mask keeps
  // just the nine permission bits for the comparison.
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  SimOptions options = Generated();
  options.tls_cert_file = cert;
  options.tls_key_file = key;
  options.chunk = ChunkRange{10, 30};
  SimServer& server = Serve(options);
  EXPECT_TRUE(server.tls());
  EXPECT_EQ(server.BaseUrl().rfind("https://127.0.0.1:", 0), 0u) << server.BaseUrl();

  // The server's own certificate is passed as the one to trust. Without it, further down, the same
  // address has to fail verification.
  const auto trusted = CurlGet(server.BaseUrl(), "", cert);
  EXPECT_EQ(trusted.code, CURLE_OK) << curl_easy_strerror(trusted.code);
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(trusted.body, server.body());
  const auto by_name = CurlGet("https://localhost:" + std::to_string(server.port()) + "/", "", cert);
  EXPECT_EQ(by_name.code, CURLE_OK) << curl_easy_strerror(by_name.code);
  const auto untrusted = CurlGet(server.BaseUrl());
  EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(untrusted.code);

  server.Stop();
  std::filesystem::remove_all(dir);
}

TEST_F(SimServerTest, StartRefusesWhatCannotBeServed) {
  // Kept outside the fixture, since it has to hold its port while the other servers try to start.
  SimServer first(Generated());
  std::string error;
  ASSERT_TRUE(first.Start(&error)) << error;

  struct Case {
    SimOptions options;
    const char* name;
  };
  std::vector<Case> cases;
  cases.push_back({Generated(), "a port in use"});
  cases.back().options.port = first.port();
  cases.push_back({Generated(), "a missing certificate"});
  cases.back().options.tls_cert_file = "/nonexistent/cert.pem";
  cases.back().options.tls_key_file = "/nonexistent/key.pem";
  cases.push_back({Generated(), "a certificate without a key"});
  cases.back().options.tls_cert_file = "/nonexistent/cert.pem";
  cases.push_back({Generated(), "a user name with a colon"});
  // Basic authentication ends the user name at the first colon, so user "a:b" with password "p"
  // would look the same as user "a" with password "b:p".
  cases.back().options.user = "a:b";
  cases.push_back({Generated(), "a password without a user"});
  cases.back().options.password = "pw";
  cases.push_back({Generated(), "a backward chunk range"});
  cases.back().options.chunk = ChunkRange{9, 3};
  cases.push_back({Generated(), "status 99"});
  cases.back().options.status = 99;
  cases.push_back({Generated(), "negative delay"});
  cases.back().options.delay_ms = -1;
  cases.push_back({Generated(-5), "negative calls"});
  for (Case& c : cases) {
    SimServer server(std::move(c.options));
    std::string why;
    EXPECT_FALSE(server.Start(&why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
  EXPECT_EQ(CurlGet(first.BaseUrl()).status, 200) << "the first server still serves";
}

}  // namespace
}  // namespace kalvenor::sim
