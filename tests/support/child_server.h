// A scripted HTTP server on 127.0.0.1 in a child process of its own, for the
// fault tests and the benchmarks. Nothing it allocates or leaks is counted
// against the driver in the calling process, it can be pinned to a core of
// its own, and its script speaks on the raw socket, so it can break the
// conversation anywhere. It accepts connections (a fixed number, or any
// number), reads each request head and then runs the script on the socket;
// it ends by itself after the last one, or when its time limit runs out, and
// is killed when the object goes.
// (For a server in the test process that records the requests and speaks
// HTTPS, see test_server.h.)
#ifndef KALVENOR_TESTS_SUPPORT_CHILD_SERVER_H_
#define KALVENOR_TESTS_SUPPORT_CHILD_SERVER_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kalvenor::testing {

// The script for one connection: `socket` is connected and the request head
// has been read; the server closes the socket when the script returns.
using ConnectionScript = std::function<void(int socket, int connection)>;

// For `connections`: serve until the time limit (or the kill) ends it.
inline constexpr int kAnyNumberOfConnections = -1;

class ChildServer {
 public:
  // Listens on a free port, then forks the server. `core` >= 0 pins the
  // server to that core. Throws std::runtime_error when it cannot start.
  ChildServer(ConnectionScript script, int connections, int time_limit_seconds, int core = -1);
  ~ChildServer();  // kills the server and waits for it
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  int port() const { return port_; }

  // Waits for the child to end and tells whether it ended by itself, with
  // every script run to its end.
  bool Finish();

 private:
  int port_ = 0;
  pid_t child_ = -1;
};

// The same server in the calling process: listens on a free port, tells it
// to `listening`, then serves until the time limit ends the process.
// Returns only when it cannot listen.
void ServeHere(const ConnectionScript& script, int time_limit_seconds,
               const std::function<void(int port)>& listening);

// Helpers for scripts (they run in the server's process).
bool SendAll(int socket, std::string_view bytes);
// `bytes` bytes of `pattern` repeated (the last repetition cut short);
// costs no more memory than the pattern, however long the body.
bool SendRepeated(int socket, std::string_view pattern, uint64_t bytes);
// A 200 response head with a Content-Length.
std::string Head(uint64_t content_length);
// Ends the connection with a reset instead of an orderly close.
void Reset(int socket);
// Closes the sending side and waits until the client has read to the end and
// closed its side.
void CloseAfterClient(int socket);

// A script that answers every request with a 200 response of `bytes` bytes,
// `pattern` repeated.
ConnectionScript ServeRepeated(std::string pattern, uint64_t bytes);

// A port on 127.0.0.1 on which nothing listens, for as long as the object
// lives: a socket holds it bound without listening, so a connection to it is
// refused and no other server (of a test running beside) can take it.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }  // -1 when no port could be taken

 private:
  int socket_ = -1;
  int port_ = -1;
};

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_CHILD_SERVER_H_
