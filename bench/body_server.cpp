/*
 * Serves one body of known length over loopback HTTP, again and again, from a block of text built
 * once and sent cyclically. The socket is bound and listening before the serving loop starts, in a
 * forked child or in the caller's own process, so the port is known up front. The loop takes one
 * connection at a time: request head, answer head with the exact length, then the body.
 */
#include "bench/body_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench/call_lines.h"

namespace kalvenor::bench {
namespace {

constexpr size_t kPatternLines = 4096;  // about 600 KiB of distinct lines
constexpr size_t kOneLineBlock = 1 << 20;

// A send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a client that has gone away into a false return; a SIGPIPE would end the server.
bool SendAll(int socket, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

// Reads the request head (up to the empty line); the request is not judged.
bool ReadRequest(int socket) {
  std::string head;
  char buffer[4096];
  // The end mark is searched for in the whole head, as it may be split between two reads. At 64
  // KiB the search gives up and the request is answered all the same.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    head.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

void Serve(int socket, const BodyPlan& plan, const std::string& pattern) {
  if (!ReadRequest(socket)) return;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                           std::to_string(plan.Bytes()) + "\r\nConnection: close\r\n\r\n";
  if (!SendAll(socket, head.data(), head.size())) return;
  uint64_t left = plan.Bytes();
  while (left > 0) {
    // The last piece is cut to what is left: 10000 lines are 1500000 bytes, two patterns of 614400
    // and then 271200 bytes, which are 1808 whole lines.
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, pattern.size()));
    if (!SendAll(socket, pattern.data(), piece)) return;
    left -= piece;
  }
  ::shutdown(socket, SHUT_WR);
  // Let the client read to the end before the socket goes away.
  char sink[256];
  while (::recv(socket, sink, sizeof sink, 0) > 0) {
  }
}

[[noreturn]] void ServerMain(int listener, const BodyPlan& plan, int seconds_limit) {
  ::alarm(static_cast<unsigned>(seconds_limit));  // never outlives its limit
  // Whole lines repeat cyclically; the line at index i is line i % 4096.
  const std::string pattern = plan.kind == BodyPlan::kCallLines
                                  ? CallLines(0, kPatternLines)
                                  : std::string(kOneLineBlock, 'x');
  for (;;) {
    const int socket = ::accept(listener, nullptr, nullptr);
    if (socket < 0) continue;
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Serve(socket, plan, pattern);
    ::close(socket);
  }
}

// A socket listening on 127.0.0.1 at a port the system chooses; -1 on failure.
int Listen(int* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

}  // namespace

uint64_t BodyPlan::Bytes() const {
  return kind == kCallLines ? count * kCallLineBytes : count;
}

std::string BodyServer::Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/calls"; }

BodyServer StartBodyServer(const BodyPlan& plan, int core, int seconds_limit) {
  BodyServer server;
  int port = 0;
  const int listener = Listen(&port);
  if (listener < 0) return server;
  // The socket already listens here, so a client that connects before the child reaches accept
  // waits in the queue and is not refused.
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(listener);
    return server;
  }
  if (pid == 0) {
    if (core >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(core, &set);
      ::sched_setaffinity(0, sizeof set, &set);
    }
    ServerMain(listener, plan, seconds_limit);
  }
  ::close(listener);
  server.pid = pid;
  server.port = port;
  return server;
}

int ServeBody(const BodyPlan& plan, int seconds_limit) {
  BodyServer server;
  const int listener = Listen(&server.port);
  if (listener < 0) return 1;
  std::printf("url %s\n", server.Url().c_str());
  std::fflush(stdout);
  ServerMain(listener, plan, seconds_limit);
}

void StopBodyServer(BodyServer* server) {
  // kill reads 0 as the caller's process group and -1 as every process it may signal, so a server
  // that never started must stop here.
  if (server->pid <= 0) return;
  ::kill(server->pid, SIGTERM);
  int status = 0;
  ::waitpid(server->pid, &status, 0);
  // The system may reuse the pid once it has been waited for; -1 makes a second call do nothing.
  server->pid = -1;
}

}  // namespace kalvenor::bench
