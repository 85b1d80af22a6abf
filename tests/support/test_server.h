// An HTTP (or HTTPS) server on 127.0.0.1 for the integration tests: it runs
// in a thread of the test process, records every request it receives and
// answers each one with the response the test has scripted.
// For a server that must stay out of the test process (its memory and
// allocations not counted) or break the conversation anywhere on the raw
// socket, see child_server.h.
#ifndef KALVENOR_TESTS_SUPPORT_TEST_SERVER_H_
#define KALVENOR_TESTS_SUPPORT_TEST_SERVER_H_

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace kalvenor::testing {

// One request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string target;                              // the request target as sent: path and query
  std::string path;                                // the path alone
  std::multimap<std::string, std::string> params;  // the query
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (any letter case), or "".
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// One piece of a chunked body: the server waits `delay_ms`, then sends the
// bytes as one chunk and flushes it.
struct BodyPiece {
  std::string bytes;
  int delay_ms = 0;
};

struct ScriptedResponse {
  enum class Kind {
    kWhole,    // `body` with a Content-Length
    kChunked,  // `pieces`, one chunk each, then the last chunk
    kCut,      // `pieces` as chunks, then the connection is closed at once
    kShort,    // a Content-Length of body.size(), only `short_length` bytes
               // of `body`, then the connection is closed
  };
  Kind kind = Kind::kWhole;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<BodyPiece> pieces;
  size_t short_length = 0;

  static ScriptedResponse Whole(std::string body, int status = 200) {
    ScriptedResponse r;
    r.body = std::move(body);
    r.status = status;
    return r;
  }
  static ScriptedResponse Chunked(std::vector<BodyPiece> pieces) {
    ScriptedResponse r;
    r.kind = Kind::kChunked;
    r.pieces = std::move(pieces);
    return r;
  }
  static ScriptedResponse Cut(std::vector<BodyPiece> pieces) {
    ScriptedResponse r = Chunked(std::move(pieces));
    r.kind = Kind::kCut;
    return r;
  }
  static ScriptedResponse Short(std::string body, size_t sent) {
    ScriptedResponse r = Whole(std::move(body));
    r.kind = Kind::kShort;
    r.short_length = sent;
    return r;
  }
  ScriptedResponse& With(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

class TestServer {
 public:
  // Plain HTTP.
  TestServer();
  // HTTPS with a certificate chain and its key (PEM files).
  TestServer(const std::string& certificate_file, const std::string& key_file);
  ~TestServer();  // stops the server
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Binds to 127.0.0.1 (port 0: any free port) and starts serving; false
  // when the port cannot be bound or the certificate is unusable.
  bool Start(int port = 0);
  // Stops promptly: delayed pieces are abandoned.
  void Stop();

  int port() const { return port_; }
  void Respond(ScriptedResponse response);
  std::vector<SeenRequest> Requests() const;

 private:
  bool Wait(int milliseconds);  // false when the server is stopping
  void Serve(const ScriptedResponse& response, void* httplib_response);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool stopping_ = false;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  ScriptedResponse response_;
  std::vector<SeenRequest> requests_;
};

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_TEST_SERVER_H_
