// A TCP proxy of the tests' own between a host and a PostgreSQL server's
// Unix socket, whose link can be cut: while cut it neither reads, writes
// nor accepts, and closes nothing, as a link whose packets are lost; when
// the link comes back, what was held goes on. Listens on 127.0.0.1 (a port
// of the system's choosing); runs in a thread of its own until destroyed.
#ifndef KALVENOR_TESTS_HOST_SUPPORT_TCP_PROXY_H_
#define KALVENOR_TESTS_HOST_SUPPORT_TCP_PROXY_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace kalvenor::host::testing {

class TcpProxy {
 public:
  explicit TcpProxy(const std::string& unix_socket) : target_(unix_socket) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    NonBlocking(listener_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TcpProxy() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    for (const Link& link : links_) {
      ::close(link.client);
      ::close(link.server);
    }
    if (listener_ >= 0) ::close(listener_);
  }
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int port() const { return port_; }  // 0 when it could not listen
  void Cut() { cut_ = true; }
  void Restore() { cut_ = false; }

 private:
  struct Link {
    int client;
    int server;
    std::string to_server;
    std::string to_client;
    bool broken = false;
  };

  static void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

  int ConnectTarget() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", target_.c_str());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    NonBlocking(fd);
    return fd;
  }

  // Moves what can be read from `from` to `pending`, and what is pending
  // to `to`; an end or an error breaks the link.
  static void Move(int from, int to, std::string* pending, bool* broken) {
    char buffer[65536];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n > 0) pending->append(buffer, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) *broken = true;
    if (pending->empty()) return;
    const ssize_t sent = ::send(to, pending->data(), pending->size(), MSG_NOSIGNAL);
    if (sent > 0) pending->erase(0, static_cast<size_t>(sent));
    if (sent < 0 && errno != EAGAIN && errno != EINTR) *broken = true;
  }

  void Serve() {
    while (!done_) {
      std::vector<pollfd> fds = {pollfd{listener_, POLLIN, 0}};
      for (const Link& link : links_) {
        fds.push_back(pollfd{link.client, static_cast<short>(POLLIN | (link.to_client.empty() ? 0 : POLLOUT)), 0});
        fds.push_back(pollfd{link.server, static_cast<short>(POLLIN | (link.to_server.empty() ? 0 : POLLOUT)), 0});
      }
      if (cut_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      ::poll(fds.data(), fds.size(), 20);
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client >= 0) {
        const int server = ConnectTarget();
        if (server < 0) {
          ::close(client);
        } else {
          NonBlocking(client);
          links_.push_back(Link{client, server, {}, {}});
        }
      }
      for (auto it = links_.begin(); it != links_.end();) {
        Move(it->client, it->server, &it->to_server, &it->broken);
        Move(it->server, it->client, &it->to_client, &it->broken);
        if (it->broken) {
          ::close(it->client);
          ::close(it->server);
          it = links_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

  std::string target_;
  int listener_ = -1;
  int port_ = 0;
  std::list<Link> links_;
  std::atomic<bool> cut_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_SUPPORT_TCP_PROXY_H_
