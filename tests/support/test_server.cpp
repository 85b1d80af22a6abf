/*
 * Runs an httplib server on its own thread and answers GET requests from a script held in memory.
 * The handler stores what it saw and copies the current script under one mutex, then Serve turns
 * that copy into a whole, short, chunked or cut reply. The same mutex guards the stopping flag, on
 * which delayed pieces wait, so Stop can wake them before it joins the thread. Respond and
 * Requests may therefore be called from the test while the server runs.
 */
#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace kalvenor::testing {
namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr char kContentType[] = "text/plain";

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, so the comparison does not depend on the locale a test has set.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The client must reach the server directly, whatever the environment of
// the test run says about proxies.
const bool kNoProxy = [] {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  // The last argument makes setenv replace a value that is already there.
  setenv("no_proxy", "*", 1);
  return true;
}();

}  // namespace

std::string SeenRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  // A missing header and an empty one both give ""; HasHeader tells them apart.
  return "";
}

bool SeenRequest::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (SameName(header.first, name)) return true;
  }
  return false;
}

TestServer::TestServer() : server_(std::make_unique<httplib::Server>()) {}

// An unusable certificate or key does not show here but in Start, through is_valid().
TestServer::TestServer(const std::string& certificate_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(certificate_file.c_str(), key_file.c_str())) {}

// The thread must be joined before the members it uses go away; destroying a joinable std::thread
// would end the process.
TestServer::~TestServer() { Stop(); }

bool TestServer::Start(int port) {
  (void)kNoProxy;
  if (!server_->is_valid()) return false;
  // A connection the client has left is given up after a second.
  server_->set_keep_alive_timeout(1);
  server_->set_tcp_nodelay(true);
  // No SO_REUSEPORT (the library's default): a port some other server holds
  // must fail to bind instead of being shared with it.
  server_->set_socket_options([](int fd) {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    SeenRequest seen;
    seen.method = request.method;
    seen.target = request.target;
    seen.path = request.path;
    seen.params.insert(request.params.begin(), request.params.end());
    seen.headers.assign(request.headers.begin(), request.headers.end());
    ScriptedResponse scripted;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Stored before any reply goes out, so a client that has its answer can count on finding the
      // request in Requests().
      requests_.push_back(std::move(seen));
      // A copy, so a later Respond changes only the requests that follow, not a reply already
      // under way.
      scripted = response_;
    }
    Serve(scripted, &response);
  });

  if (port == 0) {
    port_ = server_->bind_to_any_port(kLoopback);
    if (port_ <= 0) return false;
  } else {
    if (!server_->bind_to_port(kLoopback, port)) return false;
    port_ = port;
  }
  // listen_after_bind blocks until the server is stopped, hence the thread. The port is bound by
  // then, so a bind failure is reported by Start itself.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stop() only reaches a server that has begun to listen.
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return server_->is_running();
}

void TestServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set and announced before the join; otherwise a piece with a long delay would hold Stop up
    // until its time ran out. The flag is not cleared again, so a stopped server is not meant to
    // be started a second time.
    stopping_ = true;
  }
  wake_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void TestServer::Respond(ScriptedResponse response) {
  std::lock_guard<std::mutex> lock(mutex_);
  response_ = std::move(response);
}

std::vector<SeenRequest> TestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool TestServer::Wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested first, so a delay of 0 returns at once, and a spurious wakeup does not
  // shorten the delay.
  wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
  return !stopping_;
}

void TestServer::Serve(const ScriptedResponse& scripted, void* httplib_response) {
  auto& response = *static_cast<httplib::Response*>(httplib_response);
  response.status = scripted.status;
  for (const auto& [name, value] : scripted.headers) response.set_header(name, value);

  using Kind = ScriptedResponse::Kind;
  switch (scripted.kind) {
    case Kind::kWhole:
      response.set_content(scripted.body, kContentType);
      break;
    case Kind::kShort: {
      // Copied because the provider runs after Serve has returned. With body "abcdef" and
      // short_length 2 the client is promised 6 bytes and gets "ab"; a length beyond the body is
      // clamped by substr.
      const std::string sent = scripted.body.substr(0, scripted.short_length);
      response.set_content_provider(scripted.body.size(), kContentType,
                                    [sent](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0 && !sent.empty()) sink.write(sent.data(), sent.size());
                                      return false;  // drops the connection
                                    });
      break;
    }
    case Kind::kChunked:
    case Kind::kCut: {
      const bool cut = scripted.kind == Kind::kCut;
      // The position is shared, since the provider is called once per piece and may be copied.
      // With two pieces, calls one and two send them and the third finds next equal to 2 and ends
      // the body.
      auto next = std::make_shared<size_t>(0);
      response.set_chunked_content_provider(
          kContentType, [this, pieces = scripted.pieces, cut, next](size_t, httplib::DataSink& sink) {
            if (*next == pieces.size()) {
              if (cut) return false;  // no last chunk: the connection is dropped
              sink.done();
              return true;
            }
            const BodyPiece& piece = pieces[(*next)++];
            // False means the server is stopping, and the rest of the body is abandoned.
            if (!Wait(piece.delay_ms)) return false;
            return sink.write(piece.bytes.data(), piece.bytes.size());
          });
      break;
    }
  }
}

}  // namespace kalvenor::testing
