// A scripted HTTP server on 127.0.0.1 in a child process of its own, so that
// nothing it allocates or leaks is counted against the driver in the test
// process. It accepts a fixed number of connections, reads each request head
// and then runs the test's script on the socket; it ends by itself after
// that, or when its time limit runs out, and is killed when the object goes.
#ifndef KALVENOR_TESTS_FAULTS_LOOPBACK_SERVER_H_
#define KALVENOR_TESTS_FAULTS_LOOPBACK_SERVER_H_

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kalvenor::faults {

class LoopbackServer {
 public:
  // The script for one connection: `socket` is connected and the request
  // head has been read; the server closes the socket when the script returns.
  using Script = std::function<void(int socket, int connection)>;

  LoopbackServer(Script script, int connections, int time_limit_seconds);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }

  // Waits for the child to end and tells whether it ended by itself, with
  // every script run to its end.
  bool Finish();

 private:
  int port_ = 0;
  pid_t child_ = -1;
};

// Helpers for scripts (they run in the child).
bool SendAll(int socket, std::string_view bytes);
// A response head with a Content-Length.
std::string Head(size_t content_length);
// Ends the connection with a reset instead of an orderly close.
void Reset(int socket);

}  // namespace kalvenor::faults

#endif  // KALVENOR_TESTS_FAULTS_LOOPBACK_SERVER_H_
