/*
 * Runs a scripted HTTP server in a forked child, so that the client under test talks to a real
 * socket. The constructor listens before it forks, so the parent knows the port and can connect at
 * once. The child runs the script once per connection and reports through its exit code, which
 * Finish turns into true or false.
 */
#include "tests/faults/loopback_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kalvenor::faults {
namespace {

// Reads until the blank line that ends the request head (or the peer goes).
void ReadRequestHead(int socket) {
  std::string head;
  char buffer[1024];
  // Searches all bytes read so far, since the blank line may be split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
}

[[noreturn]] void Serve(int listener, const LoopbackServer::Script& script, int connections,
                        int time_limit_seconds) {
  // The limit covers all connections together; when it runs out, SIGALRM kills the child and
  // Finish returns false.
  alarm(static_cast<unsigned>(time_limit_seconds));  // the child never outlives its limit
  signal(SIGPIPE, SIG_IGN);
  for (int c = 0; c < connections; ++c) {
    const int socket = accept(listener, nullptr, nullptr);
    if (socket < 0) _exit(2);
    const int one = 1;
    // Without this, small writes could be held back and merged, and the script's pieces might not
    // go out separately.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ReadRequestHead(socket);
    try {
      script(socket, c);
    } catch (...) {
      _exit(3);  // never back into the test runner's code in the child
    }
    close(socket);
  }
  // Leaves without running destructors or leak checks of the test process.
  _exit(0);
}

}  // namespace

LoopbackServer::LoopbackServer(Script script, int connections, int time_limit_seconds) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 128) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    throw std::runtime_error("bind/listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Unwritten stdio text would otherwise be copied into the child and could be printed twice.
  std::fflush(nullptr);
  child_ = fork();
  if (child_ < 0) {
    close(listener);
    throw std::runtime_error("fork");
  }
  if (child_ == 0) Serve(listener, script, connections, time_limit_seconds);
  close(listener);  // the child keeps it; connections queue up before accept
}

LoopbackServer::~LoopbackServer() {
  // Finish sets child_ to -1, so a child already reaped is not signalled through a stale process
  // id.
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
}

bool LoopbackServer::Finish() {
  if (child_ <= 0) return false;
  int status = 0;
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string Head(size_t content_length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(content_length) + "\r\nConnection: close\r\n\r\n";
}

void Reset(int socket) {
  // Lingering for zero seconds makes the later close in Serve drop unsent data and send a reset
  // instead of a normal end.
  const linger abort_on_close{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

}  // namespace kalvenor::faults
