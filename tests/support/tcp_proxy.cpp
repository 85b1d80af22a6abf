/*
 * Forwards bytes between TCP clients and a Unix socket on one thread, which loops in Serve: wait,
 * accept, read, write, count. Each connection is a pair of opposite directions, and what is read
 * at one end queues as timed pieces until it may go out at the other. The thread gives up mutex_
 * only while it polls, so callers change a flag or ask for a count under the mutex and then write
 * to the eventfd to end that wait. Only this thread touches the links until the destructor has
 * joined it.
 */
#include "tests/support/tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace kalvenor::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A direction reads no more while it holds this many pieces.
constexpr size_t kMaxPieces = 256;

// Every piece gets the same delay and the clock is steady, so due times never decrease along the
// queue and checking the front piece is enough.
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

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int ConnectUnix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// An ended socket stays readable, so polling it further would end every wait at once. A full queue
// leaves bytes in the kernel, which in time slows the sender.
bool Reading(const Direction& direction) { return !direction.ended && direction.pieces.size() < kMaxPieces; }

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
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the test process.
    const ssize_t n =
        ::send(direction.to, piece.bytes.data() + piece.sent, piece.bytes.size() - piece.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) *broken = true;
      return;
    }
    piece.sent += static_cast<size_t>(n);
    // The socket took only part, so the rest stays at the front and goes out first next time.
    if (piece.sent < piece.bytes.size()) return;
    direction.pieces.pop_front();
  }
  // Passes on the end of the stream only after the last held byte; the opposite direction can
  // still carry data.
  if (direction.ended && direction.pieces.empty() && !direction.shut) {
    ::shutdown(direction.to, SHUT_WR);
    direction.shut = true;
  }
}

// The poll entries of a direction, and how long until its next piece is due.
void Watch(const Direction& direction, std::vector<pollfd>* fds, int* timeout_ms) {
  if (Reading(direction)) fds->push_back(pollfd{direction.from, POLLIN, 0});
  if (direction.pieces.empty()) return;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(direction.pieces.front().due - Clock::now());
  if (wait.count() <= 0) {
    fds->push_back(pollfd{direction.to, POLLOUT, 0});
  } else {
    // The cast drops the fraction, so one is added to keep poll from waking early: 7.6 ms left
    // gives 7, then 8.
    const int due = static_cast<int>(wait.count()) + 1;
    *timeout_ms = *timeout_ms < 0 ? due : std::min(*timeout_ms, due);
  }
}

}  // namespace

// Both directions share the same two descriptors, up.from being down.to, so closing the two of
// `up` closes the whole link.
struct TcpProxy::Link {
  Direction up;    // client to target
  Direction down;  // target to client
  bool broken = false;
};

TcpProxy::TcpProxy(const Options& options) : options_(options) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int on = 1;
  if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options_.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // With port 0 the system picks one, and getsockname writes it back into `address`. On failure no
  // thread starts and port_ stays 0.
  if (listener_ < 0 || wake_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error_ = std::strerror(errno);
    return;
  }
  port_ = ntohs(address.sin_port);
  NonBlocking(listener_);
  thread_ = std::thread([this] { Serve(); });
}

TcpProxy::~TcpProxy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  for (const Link& link : links_) {
    ::close(link.up.from);
    ::close(link.up.to);
  }
  if (listener_ >= 0) ::close(listener_);
  if (wake_ >= 0) ::close(wake_);
}

// Taking the mutex waits out a pass in progress, so no forwarding is under way once this returns.
void TcpProxy::Cut() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cut_ = true;
  }
  Wake();
}

void TcpProxy::Restore() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cut_ = false;
  }
  Wake();
}

size_t TcpProxy::HeldFromClients() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Without a thread nobody would answer, and the wait below would never end.
  if (!thread_.joinable()) return 0;
  const unsigned long asked = ++held_asked_;
  Wake();
  // One count may answer several callers: if 4 and 5 are both waiting, setting held_counted_ to 5
  // releases both.
  answered_.wait(lock, [&] { return held_counted_ >= asked; });
  return held_;
}

size_t TcpProxy::CountHeld() const {
  size_t held = 0;
  for (const Link& link : links_) {
    int unread = 0;
    // With 300 bytes unread in the socket and 400 of a 1000-byte piece sent, the link adds 300 +
    // 600 = 900.
    if (::ioctl(link.up.from, FIONREAD, &unread) == 0 && unread > 0) held += static_cast<size_t>(unread);
    for (const Piece& piece : link.up.pieces) held += piece.bytes.size() - piece.sent;
  }
  return held;
}

void TcpProxy::Wake() const {
  const uint64_t one = 1;
  if (wake_ >= 0) static_cast<void>(::write(wake_, &one, sizeof one));
}

// A new connection, linked to the target (closed when that cannot be
// reached).
void TcpProxy::Accept() {
  const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  const int server = ConnectUnix(options_.to_unix);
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
  links_.push_back(std::move(link));
}

// Every direction is tried: a read or write that cannot go on returns
// EAGAIN at once.
void TcpProxy::Pass() {
  for (auto it = links_.begin(); it != links_.end();) {
    for (Direction* direction : {&it->up, &it->down}) {
      // Reading comes before writing, so with no delay a piece can leave in the same pass.
      if (Reading(*direction)) Read(*direction, options_.delay, &it->broken);
      Write(*direction, &it->broken);
    }
    if (it->broken || (it->up.shut && it->down.shut)) {
      ::close(it->up.from);
      ::close(it->up.to);
      it = links_.erase(it);
    } else {
      ++it;
    }
  }
}

void TcpProxy::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_) {
    // While cut, only a change of the state or a question ends the wait.
    std::vector<pollfd> fds = {pollfd{wake_, POLLIN, 0}};
    int timeout_ms = -1;
    if (!cut_) {
      fds.push_back(pollfd{listener_, POLLIN, 0});
      for (const Link& link : links_) {
        Watch(link.up, &fds, &timeout_ms);
        Watch(link.down, &fds, &timeout_ms);
      }
    }
    lock.unlock();
    ::poll(fds.data(), fds.size(), timeout_ms);
    uint64_t count = 0;
    // Resets the eventfd before the lock is retaken, so a later wake still ends the next poll.
    static_cast<void>(::read(wake_, &count, sizeof count));
    lock.lock();
    // A cut asked for during the wait holds from its call on.
    if (!cut_ && !done_) {
      Accept();
      Pass();
    }
    if (held_counted_ < held_asked_) {
      held_ = CountHeld();
      held_counted_ = held_asked_;
      answered_.notify_all();
    }
  }
}

}  // namespace kalvenor::testing
