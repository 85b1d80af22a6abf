// kalvenor-delay-proxy: a database one network hop away, for the store
// benchmark. Listens on 127.0.0.1 and forwards every connection to a Unix
// socket (a PostgreSQL server's), holding each piece it reads --delay-ms
// milliseconds before passing it on, in both directions; so a round trip
// takes twice the delay longer. Prints "listening on 127.0.0.1:PORT" once
// ready; runs until it is killed.
//
//   kalvenor-delay-proxy --delay-ms N --to-unix PATH [--port P]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
  Clock::time_point due;
  std::string bytes;
  size_t sent = 0;
};

// One direction of a connection: what was read from `from`, waiting to be
// written to `to`.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Piece> pieces;
  bool ended = false;  // `from` has closed; `to` is shut once all is written
  bool shut = false;
};

struct Link {
  Direction up;
  Direction down;
  bool broken = false;
};

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int ConnectUnix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  NonBlocking(fd);
  return fd;
}

void Read(Direction& direction, std::chrono::milliseconds delay, bool* broken) {
  char buffer[65536];
  const ssize_t n = ::read(direction.from, buffer, sizeof buffer);
  if (n > 0) {
    direction.pieces.push_back(Piece{Clock::now() + delay, std::string(buffer, static_cast<size_t>(n)), 0});
  } else if (n == 0) {
    direction.ended = true;
  } else if (errno != EAGAIN && errno != EINTR) {
    *broken = true;
  }
}

void Write(Direction& direction, bool* broken) {
  while (!direction.pieces.empty() && direction.pieces.front().due <= Clock::now()) {
    Piece& piece = direction.pieces.front();
    const ssize_t n = ::send(direction.to, piece.bytes.data() + piece.sent, piece.bytes.size() - piece.sent,
                             MSG_NOSIGNAL);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) *broken = true;
      return;
    }
    piece.sent += static_cast<size_t>(n);
    if (piece.sent < piece.bytes.size()) return;
    direction.pieces.pop_front();
  }
  if (direction.ended && direction.pieces.empty() && !direction.shut) {
    ::shutdown(direction.to, SHUT_WR);
    direction.shut = true;
  }
}

// The poll entries of a direction, and how long until its next piece is due.
void Watch(Direction& direction, std::vector<pollfd>* fds, int* timeout_ms) {
  if (!direction.ended && direction.pieces.size() < 256) fds->push_back(pollfd{direction.from, POLLIN, 0});
  if (direction.pieces.empty()) return;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(direction.pieces.front().due - Clock::now());
  if (wait.count() <= 0) {
    fds->push_back(pollfd{direction.to, POLLOUT, 0});
  } else {
    *timeout_ms = std::min(*timeout_ms, static_cast<int>(wait.count()) + 1);
  }
}

// A new connection, linked to the target (closed when that cannot be
// reached).
void Accept(int listener, const std::string& target, std::list<Link>* links) {
  const int client = ::accept(listener, nullptr, nullptr);
  if (client < 0) return;
  const int server = ConnectUnix(target);
  if (server < 0) {
    ::close(client);
    return;
  }
  NonBlocking(client);
  const int on = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  Link link;
  link.up.from = link.down.to = client;
  link.up.to = link.down.from = server;
  links->push_back(std::move(link));
}

int Listen(int port, int* bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  *bound = ntohs(address.sin_port);
  NonBlocking(fd);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  long delay_ms = -1;
  int port = 0;
  std::string target;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--delay-ms") delay_ms = std::strtol(argv[i + 1], nullptr, 10);
    if (option == "--port") port = std::atoi(argv[i + 1]);
    if (option == "--to-unix") target = argv[i + 1];
  }
  if (delay_ms < 0 || target.empty()) {
    std::fprintf(stderr, "usage: kalvenor-delay-proxy --delay-ms N --to-unix PATH [--port P]\n");
    return 2;
  }
  const std::chrono::milliseconds delay(delay_ms);
  int bound = 0;
  const int listener = Listen(port, &bound);
  if (listener < 0) {
    std::perror("kalvenor-delay-proxy: cannot listen");
    return 1;
  }
  std::printf("kalvenor-delay-proxy: listening on 127.0.0.1:%d, %ld ms each way to %s\n", bound, delay_ms,
              target.c_str());
  std::fflush(stdout);
  std::list<Link> links;
  for (;;) {
    std::vector<pollfd> fds = {pollfd{listener, POLLIN, 0}};
    int timeout_ms = 1000;
    for (Link& link : links) {
      Watch(link.up, &fds, &timeout_ms);
      Watch(link.down, &fds, &timeout_ms);
    }
    ::poll(fds.data(), fds.size(), timeout_ms);
    Accept(listener, target, &links);
    // Every direction is tried: a read or write that cannot go on returns
    // EAGAIN at once.
    for (auto it = links.begin(); it != links.end();) {
      for (Direction* direction : {&it->up, &it->down}) {
        if (!direction->ended && direction->pieces.size() < 256) Read(*direction, delay, &it->broken);
        Write(*direction, &it->broken);
      }
      if (it->broken || (it->up.shut && it->down.shut)) {
        ::close(it->up.from);
        ::close(it->up.to);
        it = links.erase(it);
      } else {
        ++it;
      }
    }
  }
}
