// The AOC simulator's HTTP(S) server: serves generated call lines (or a given
// body) on any path, on 127.0.0.1 only, from a background thread, with Basic
// authentication and the fault modes that tests of a client need.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/call_generator.h"
#include "simulator/piece_plan.h"

namespace kalvenor::sim {

// One request as the server saw it.
struct RequestRecord {
  std::string method;
  std::string path;           // the path of the request target, decoded
  std::string query;          // the raw text after "?", empty without one
  std::string target;         // the raw request target
  std::string authorization;  // the Authorization header, empty when absent
  bool authorized = false;    // credentials matched, or none were required
};

struct SimOptions {
  int port = 0;                              // 0: a free port, see SimServer::port()
  GeneratorOptions generator;                // the generated body...
  std::optional<std::string> fixed_body;     // ...or these bytes, served as they are
  LineEnd line_end = LineEnd::kCrLf;         // line ends of the generated body
  std::string user;                          // not empty: Basic authentication required
  std::string password;
  ChunkRange chunk;                          // min 0: one piece, sent with Content-Length;
                                             // otherwise chunked, one chunk per piece
  int delay_ms = 0;                          // wait before each piece of the body
  int status = 200;                          // the status of every authorized answer
  std::string location;                      // not empty: the Location header of every authorized answer
  std::optional<std::size_t> cut_after;      // close after this many body bytes, unfinished
  bool stall = false;                        // send the headers, then nothing until Stop()
  std::string tls_cert_file;                 // both set: HTTPS with this PEM certificate...
  std::string tls_key_file;                  // ...and this PEM private key
  // Called on a server thread for every request, with the status it gets.
  std::function<void(const RequestRecord&, int status)> on_request;
};

inline constexpr int kMaxDelayMs = 600000;

// An empty text when the options can be used, else what is wrong with them.
std::string CheckSimOptions(const SimOptions& options);

// Start() once, Stop() (or destruction) once; Stop() returns promptly also
// while answers are delayed or stalled, since it ends them. Each connection
// carries one request (the answer says Connection: close). Start() ignores
// SIGPIPE for the process when its disposition is the default, so that a
// client that goes away cannot end it.
class SimServer {
 public:
  explicit SimServer(SimOptions options);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Builds the body, binds 127.0.0.1 and starts serving. On failure returns
  // false with the reason in *error (when error is not null).
  bool Start(std::string* error);
  void Stop();

  int port() const;             // the bound port, after Start()
  bool tls() const;
  std::string BaseUrl() const;  // "http://127.0.0.1:PORT/" or "https://..."

  const std::string& body() const;                  // the full body served, after Start()
  const std::vector<GeneratedLine>& lines() const;  // empty with a fixed body

  std::optional<RequestRecord> LastRequest() const;
  int RequestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kalvenor::sim
