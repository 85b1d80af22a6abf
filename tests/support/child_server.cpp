/*
 * Forks a child that takes connections one after another on a loopback socket, reads each request
 * head and lets a script answer on the bare socket. The parent listens before it forks, so the
 * port is known and clients can connect before the child first accepts. Serve() ends the process
 * with _exit or by a signal and never returns, and Finish() reads the outcome from the exit
 * status. The other functions send bytes and end connections for the scripts, while ClosedPort
 * holds a port without listening.
 */
#include "tests/support/child_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace kalvenor::testing {
namespace {

// A socket bound to 127.0.0.1 at a port the system chooses, listening when
// `listen` says so; -1 on failure.
int BindLoopback(bool listen, int* port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return -1;
  const int one = 1;
  // Left off for a socket that only holds its port, because Linux lets two sockets that both set
  // this option share a port while neither listens.
  if (listen) ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // The port can be read only after bind, which replaces the 0 by the system's choice.
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listen && ::listen(socket, 128) != 0) ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(socket);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return socket;
}

// A socket listening on 127.0.0.1 at a port the system chooses; -1 on failure.
int Listen(int* port) { return BindLoopback(true, port); }

// Reads until the blank line that ends the request head (or the peer goes);
// the request is not judged.
void ReadRequestHead(int socket) {
  std::string head;
  char buffer[4096];
  // The blank line may be split between two reads, so the collected head is searched, not the last
  // piece. The size limit ends a head without a blank line.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
}

[[noreturn]] void Serve(int listener, const ConnectionScript& script, int connections,
                        int time_limit_seconds) {
  ::alarm(static_cast<unsigned>(time_limit_seconds));  // never outlives its limit
  ::signal(SIGPIPE, SIG_IGN);
  for (int c = 0; connections == kAnyNumberOfConnections || c < connections; ++c) {
    int socket = -1;
    while ((socket = ::accept(listener, nullptr, nullptr)) < 0 && (errno == EINTR || errno == ECONNABORTED)) {
    }
    if (socket < 0) ::_exit(2);
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ReadRequestHead(socket);
    try {
      script(socket, c);
    } catch (...) {
      ::_exit(3);  // never back into the caller's code (a test runner's) in the child
    }
    ::close(socket);
  }
  // Leaves without running destructors or leak checks of the calling process.
  ::_exit(0);
}

}  // namespace

ChildServer::ChildServer(ConnectionScript script, int connections, int time_limit_seconds, int core) {
  const int listener = Listen(&port_);
  if (listener < 0) throw std::runtime_error("bind/listen on 127.0.0.1");
  // Output still in the buffers would be copied into the child and could appear twice.
  std::fflush(nullptr);
  child_ = ::fork();
  if (child_ < 0) {
    ::close(listener);
    throw std::runtime_error("fork");
  }
  if (child_ == 0) {
    if (core >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(core, &set);
      ::sched_setaffinity(0, sizeof set, &set);
    }
    Serve(listener, script, connections, time_limit_seconds);
  }
  ::close(listener);  // the child keeps it; connections queue up before accept
}

ChildServer::~ChildServer() {
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
}

bool ChildServer::Finish() {
  if (child_ <= 0) return false;
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once the child is reaped, its process id may go to another process, so the destructor must no
  // longer kill it. A second Finish() returns false.
  child_ = -1;
  // The time limit ends the child by a signal, which does not count as an exit; a failed accept
  // exits with 2 and a throwing script with 3.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ServeHere(const ConnectionScript& script, int time_limit_seconds,
               const std::function<void(int port)>& listening) {
  int port = 0;
  const int listener = Listen(&port);
  if (listener < 0) return;
  listening(port);
  Serve(listener, script, kAnyNumberOfConnections, time_limit_seconds);
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool SendRepeated(int socket, std::string_view pattern, uint64_t bytes) {
  // An empty pattern would never reduce `bytes`, and the loop would not end.
  if (pattern.empty()) return bytes == 0;
  while (bytes > 0) {
    const size_t piece = bytes < pattern.size() ? static_cast<size_t>(bytes) : pattern.size();
    if (!SendAll(socket, pattern.substr(0, piece))) return false;
    bytes -= piece;
  }
  return true;
}

std::string Head(uint64_t content_length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(content_length) + "\r\nConnection: close\r\n\r\n";
}

void Reset(int socket) {
  // Lingering for zero seconds makes the later close drop unsent data and send a reset; the socket
  // stays open until then.
  const linger abort_on_close{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

void CloseAfterClient(int socket) {
  ::shutdown(socket, SHUT_WR);
  // Reading to the end matters because closing with unread input can cause a reset, and the client
  // could lose the rest of the body.
  char sink[256];
  while (::recv(socket, sink, sizeof sink, 0) > 0) {
  }
}

ConnectionScript ServeRepeated(std::string pattern, uint64_t bytes) {
  return [pattern = std::move(pattern), bytes](int socket, int) {
    if (SendAll(socket, Head(bytes)) && SendRepeated(socket, pattern, bytes)) CloseAfterClient(socket);
  };
}

ClosedPort::ClosedPort() {
  socket_ = BindLoopback(false, &port_);
  if (socket_ < 0) port_ = -1;
}

ClosedPort::~ClosedPort() {
  if (socket_ >= 0) ::close(socket_);
}

}  // namespace kalvenor::testing
