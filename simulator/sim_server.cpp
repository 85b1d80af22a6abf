/*
 * Serves one body over HTTP or HTTPS on the local machine and can delay, stall or break off its
 * answers. Start() checks the options, builds the body, binds the port and runs the library's
 * listening loop in a thread of its own. Each GET reaches Impl::Handle, which records it and sets
 * up a Transfer; the library then calls SendNext for piece after piece. Options, body and lines do
 * not change while serving and are read without a lock, whereas the stop flag and the request
 * record are shared under one mutex.
 */
#include "simulator/sim_server.h"

#ifndef _WIN32
#include <sys/socket.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

#include <httplib.h>

#include "simulator/basic_auth.h"

namespace kalvenor::sim {
namespace {

constexpr const char* kContentType = "text/plain";
constexpr const char* kHost = "127.0.0.1";

// Progress of one answer's body; used only by the thread that sends it.
struct Transfer {
  std::vector<std::size_t> pieces;
  std::size_t next = 0;    // index of the next piece
  std::size_t offset = 0;  // body bytes sent
};

// Windows has no SIGPIPE: a write to a closed connection fails with an error.
void IgnoreSigpipeIfDefault() {
#ifndef _WIN32
  struct sigaction current {};
  // Only the default action, which ends the process, is replaced, so a handler that the host
  // program has set stays in force. The change is process-wide and outlasts the server.
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    std::signal(SIGPIPE, SIG_IGN);
  }
#endif
}

}  // namespace

std::string CheckSimOptions(const SimOptions& options) {
  if (options.port < 0 || options.port > 65535) return "the port must lie between 0 and 65535";
  if (!options.fixed_body) {
    std::string problem = CheckGeneratorOptions(options.generator);
    if (!problem.empty()) return problem;
  }
  // Basic credentials are split at the first ":", so part of a name holding one would be read as
  // password.
  if (options.user.find(':') != std::string::npos) return "the user name must not hold \":\"";
  if (options.user.empty() && !options.password.empty()) return "a password needs a user name";
  // 0 and 0 mean no chunking. A range of 0 to 5 is refused because PlanPieces would take it for no
  // chunking too.
  if (options.chunk.min == 0 && options.chunk.max != 0) return "the smallest piece must be at least 1 byte";
  if (options.chunk.max < options.chunk.min) return "the chunk range must not run backwards";
  if (options.delay_ms < 0 || options.delay_ms > kMaxDelayMs) {
    return "the delay must lie between 0 and " + std::to_string(kMaxDelayMs) + " ms";
  }
  if (options.status < 200 || options.status > 599) return "the status must lie between 200 and 599";
  if (options.tls_cert_file.empty() != options.tls_key_file.empty()) {
    return "HTTPS needs both a certificate and a key";
  }
  return {};
}

struct SimServer::Impl {
  SimOptions options;
  std::string body;
  std::vector<GeneratedLine> lines;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  // Atomic because the listening thread sets it while Start() polls it without the mutex.
  std::atomic<bool> listen_ended{false};
  int port = 0;
  bool started = false;

  std::mutex mutex;  // guards everything below
  std::condition_variable wake;
  bool stopping = false;
  std::optional<RequestRecord> last_request;
  int request_count = 0;

  // Waits `ms` milliseconds; false when Stop() came first.
  bool WaitUnlessStopped(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns the value of the predicate, hence the negation. The predicate also covers
    // spurious wake-ups and a stop that came before the wait.
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  void WaitForStop() {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [this] { return stopping; });
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }

  // Sends the next piece of the body. Returning false makes the library
  // close the connection without finishing the answer.
  bool SendNext(Transfer& transfer, httplib::DataSink& sink, bool chunked) {
    if (options.stall) {
      WaitForStop();
      return false;
    }
    // With a body of 100 bytes, pieces of 40, 40 and 20 and a cut after 50, the calls send 40 and
    // then 10 bytes; the next call finds offset 50 at the limit and returns false.
    const std::size_t limit =
        options.cut_after ? std::min(*options.cut_after, body.size()) : body.size();
    if (transfer.offset >= limit || transfer.next >= transfer.pieces.size()) {
      // done() sends the closing zero-length chunk. Leaving it out after a cut shows the client of
      // a chunked answer that it is incomplete, even when the cut lies at or past the end of the
      // body.
      if (options.cut_after || !chunked) return false;
      sink.done();
      return true;
    }
    if (options.delay_ms > 0 && !WaitUnlessStopped(options.delay_ms)) return false;
    // Without a delay, this is what lets Stop() interrupt a long body between two pieces.
    if (Stopping()) return false;
    const std::size_t piece = std::min(transfer.pieces[transfer.next], limit - transfer.offset);
    if (!sink.write(body.data() + transfer.offset, piece)) return false;
    transfer.offset += piece;
    transfer.next += 1;
    return true;
  }

  void Handle(const httplib::Request& request, httplib::Response& response) {
    RequestRecord record;
    record.method = request.method;
    record.path = request.path;
    record.target = request.target;
    const std::size_t question = request.target.find('?');
    if (question != std::string::npos) record.query = request.target.substr(question + 1);
    record.authorization = request.get_header_value("Authorization");
    record.authorized = options.user.empty() ||
                        BasicCredentialsMatch(record.authorization, options.user, options.password);
    const int status = record.authorized ? options.status : 401;
    {
      // The lock ends before on_request runs, so the callback may call LastRequest() or
      // RequestCount(), which take the same mutex, and this request is already counted.
      std::lock_guard<std::mutex> lock(mutex);
      last_request = record;
      request_count += 1;
    }
    if (options.on_request) options.on_request(record, status);

    response.status = status;
    // A refused request ends here: the configured status, Location, delay, stall and cut apply to
    // authorized requests only.
    if (!record.authorized) {
      response.set_header("WWW-Authenticate", "Basic realm=\"aoc-sim\"");
      return;
    }
    if (!options.location.empty()) response.set_header("Location", options.location);
    // Shared with the provider lambda, because the library calls that after Handle() has returned.
    // The pieces are planned anew from the same seed, so each request gets the same sizes.
    auto transfer = std::make_shared<Transfer>();
    transfer->pieces = PlanPieces(body.size(), options.chunk, options.generator.seed);
    // An empty body is sent chunked when a fault mode has to act on it, since
    // the library sends a zero-length body without asking for it.
    const bool chunked =
        options.chunk.min > 0 || (body.empty() && (options.stall || options.cut_after));
    if (chunked) {
      response.set_chunked_content_provider(
          kContentType, [this, transfer](std::size_t, httplib::DataSink& sink) {
            return SendNext(*transfer, sink, true);
          });
    } else if (body.empty()) {
      response.set_content(std::string(), kContentType);
    } else {
      response.set_content_provider(
          body.size(), kContentType,
          [this, transfer](std::size_t, std::size_t, httplib::DataSink& sink) {
            return SendNext(*transfer, sink, false);
          });
    }
  }
};

SimServer::SimServer(SimOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

SimServer::~SimServer() { Stop(); }

bool SimServer::Start(std::string* error) {
  auto fail = [error](std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
  };
  Impl& impl = *impl_;
  // A server that has run cannot be started again, even after Stop(): neither started nor stopping
  // is ever reset.
  if (impl.started) return fail("the server was started before");
  const std::string problem = CheckSimOptions(impl.options);
  if (!problem.empty()) return fail(problem);

  if (impl.options.fixed_body) {
    impl.body = *impl.options.fixed_body;
  } else {
    impl.lines = GenerateCalls(impl.options.generator);
    impl.body = RenderBody(impl.lines, impl.options.line_end);
  }

  if (tls()) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    impl.server = std::make_unique<httplib::SSLServer>(impl.options.tls_cert_file.c_str(),
                                                       impl.options.tls_key_file.c_str());
#else
    return fail("this aoc-sim serves HTTP only (it is built without OpenSSL)");
#endif
  } else {
    impl.server = std::make_unique<httplib::Server>();
  }
  if (!impl.server->is_valid()) {
    return fail("cannot load the TLS certificate " + impl.options.tls_cert_file + " or key " +
                impl.options.tls_key_file);
  }
  IgnoreSigpipeIfDefault();

  httplib::Server& server = *impl.server;
  server.set_keep_alive_max_count(1);
  server.set_keep_alive_timeout(1);  // bounds how long Stop() waits for a silent client
  server.set_tcp_nodelay(true);      // every piece leaves at once
  server.set_read_timeout(5, 0);
  server.set_write_timeout(5, 0);
  // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which
  // would let two simulators share a port without an error. On Windows,
  // where SO_REUSEADDR would let another program take the port over,
  // SO_EXCLUSIVEADDRUSE keeps it to this one.
  server.set_socket_options([](socket_t sock) {
#ifdef _WIN32
    const BOOL yes = TRUE;
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  });
  server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.Handle(request, response);
  });

  // Binding happens here and not in the thread, so that Start() itself can report a failure and
  // port() is known when it returns.
  if (impl.options.port == 0) {
    impl.port = server.bind_to_any_port(kHost);
    if (impl.port <= 0) return fail("cannot bind a free port on 127.0.0.1");
  } else {
    if (!server.bind_to_port(kHost, impl.options.port)) {
      return fail("cannot bind 127.0.0.1:" + std::to_string(impl.options.port));
    }
    impl.port = impl.options.port;
  }

  impl.started = true;
  // impl refers to the object that impl_ owns, not to a local of Start(), so the thread and the
  // request handler can go on using it after Start() returns.
  impl.thread = std::thread([&impl] {
    impl.server->listen_after_bind();
    impl.listen_ended = true;
  });
  // Stop() must not come before the server runs, or the library would miss it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // listen_ended cuts the wait short when listening fails at once; the deadline is only an upper
  // bound.
  while (!server.is_running() && !impl.listen_ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server.is_running()) {
    Stop();
    return fail("the server did not start listening");
  }
  return true;
}

// May be called again, or without a Start() that succeeded: a missing server and an already joined
// thread are skipped. It must not be called from on_request, since the join waits for answers in
// progress and the callback is part of one.
void SimServer::Stop() {
  Impl& impl = *impl_;
  {
    // Setting the flag under the mutex keeps a waiter from missing the notice between its test and
    // its sleep. The wake-up has to come before the join, or a stalled answer would hold the join
    // up for good.
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.stopping = true;
  }
  impl.wake.notify_all();
  if (impl.server) impl.server->stop();
  if (impl.thread.joinable()) impl.thread.join();
}

int SimServer::port() const { return impl_->port; }

bool SimServer::tls() const { return !impl_->options.tls_cert_file.empty(); }

// Useful only after Start() has bound the port; for port 0 in the options it then shows the one
// that was picked.
std::string SimServer::BaseUrl() const {
  return std::string(tls() ? "https" : "http") + "://" + kHost + ":" + std::to_string(impl_->port) + "/";
}

const std::string& SimServer::body() const { return impl_->body; }

// Stays empty when a fixed body is served.
const std::vector<GeneratedLine>& SimServer::lines() const { return impl_->lines; }

// Returns a copy made under the lock, as another request may replace the record at any moment;
// empty until the first request.
std::optional<RequestRecord> SimServer::LastRequest() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->last_request;
}

// Includes requests answered with 401, since Handle() counts before it refuses.
int SimServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->request_count;
}

}  // namespace kalvenor::sim
