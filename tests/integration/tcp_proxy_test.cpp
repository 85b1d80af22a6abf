// The tests' TCP proxy to a Unix socket: bytes pass both ways and each
// side's end reaches the other; a cut holds everything (no byte, no new
// connection) until the link is restored, and then it goes on; a delay
// holds each piece at least that long each way; a target that cannot be
// reached closes the client's connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/tcp_proxy.h"

namespace kalvenor::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kLimit(10000);

// A socket closed with the object.
struct Fd {
  int fd = -1;
  explicit Fd(int value = -1) : fd(value) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Whether fd becomes readable within the limit.
bool Readable(int fd, milliseconds limit) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
}

// Reads until `size` bytes came, the other side ended, or the limit ran
// out; what came.
std::string ReadUpTo(int fd, size_t size, milliseconds limit = kLimit) {
  const auto end = Clock::now() + limit;
  std::string got;
  char buffer[4096];
  while (got.size() < size) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
    if (left.count() <= 0 || !Readable(fd, left)) break;
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, size - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Whether the other side ended (a read of nothing) within the limit.
bool Ended(int fd) {
  char byte = 0;
  return Readable(fd, kLimit) && ::read(fd, &byte, 1) <= 0;
}

void Send(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

int Queued(int fd) {
  int queued = -1;
  return ::ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

int ConnectTcp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// The Unix socket the proxy forwards to, in a folder of its own.
class Target {
 public:
  Target() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvenor-proxy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    path_ = folder_ + "/target.sock";
    listener_.fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    if (::bind(listener_.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.fd, 8) != 0) {
      path_.clear();
    }
  }
  ~Target() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& path() const { return path_; }
  // The next connection the proxy makes, within the limit; -1 when none.
  int Accept(milliseconds limit = kLimit) {
    return Readable(listener_.fd, limit) ? ::accept(listener_.fd, nullptr, nullptr) : -1;
  }

 private:
  std::string folder_;
  std::string path_;
  Fd listener_;
};

TEST(TcpProxy, BytesPassBothWaysAndEachSidesEndReachesTheOther) {
  Target target;
  ASSERT_FALSE(target.path().empty());
  TcpProxy proxy({target.path()});
  ASSERT_GT(proxy.port(), 0) << proxy.error();
  Fd client(ConnectTcp(proxy.port()));
  ASSERT_GE(client.fd, 0);
  Fd server(target.Accept());
  ASSERT_GE(server.fd, 0);

  Send(client.fd, "hello");
  EXPECT_EQ(ReadUpTo(server.fd, 5), "hello");
  Send(server.fd, "world");
  EXPECT_EQ(ReadUpTo(client.fd, 5), "world");
  // The client's end reaches the server, which may still answer.
  ASSERT_EQ(::shutdown(client.fd, SHUT_WR), 0);
  EXPECT_TRUE(Ended(server.fd));
  Send(server.fd, "late");
  EXPECT_EQ(ReadUpTo(client.fd, 4), "late");
  ::close(server.fd);
  server.fd = -1;
  EXPECT_TRUE(Ended(client.fd));
}

TEST(TcpProxy, ACutLinkHoldsBytesAndNewConnectionsUntilItIsRestored) {
  Target target;
  ASSERT_FALSE(target.path().empty());
  TcpProxy proxy({target.path()});
  ASSERT_GT(proxy.port(), 0) << proxy.error();
  Fd client(ConnectTcp(proxy.port()));
  ASSERT_GE(client.fd, 0);
  Fd server(target.Accept());
  ASSERT_GE(server.fd, 0);
  EXPECT_EQ(proxy.HeldFromClients(), 0u);

  proxy.Cut();
  Send(client.fd, "held");
  Send(server.fd, "back");
  // A new connection waits to be accepted.
  Fd second(ConnectTcp(proxy.port()));
  ASSERT_GE(second.fd, 0);
  Send(second.fd, "second");
  // Counted after a pass of the proxy's: while cut it reads nothing, so
  // the client's bytes wait in its socket, none reached the server, and
  // the target was not asked for the new connection.
  ASSERT_TRUE(WaitUntil([&] { return proxy.HeldFromClients() == 4; }, kLimit)) << proxy.HeldFromClients();
  EXPECT_EQ(Queued(server.fd), 0);
  EXPECT_EQ(Queued(client.fd), 0);
  EXPECT_EQ(target.Accept(milliseconds(0)), -1);

  proxy.Restore();
  EXPECT_EQ(ReadUpTo(server.fd, 4), "held");
  EXPECT_EQ(ReadUpTo(client.fd, 4), "back");
  Fd second_server(target.Accept());
  ASSERT_GE(second_server.fd, 0);
  EXPECT_EQ(ReadUpTo(second_server.fd, 6), "second");
  EXPECT_EQ(proxy.HeldFromClients(), 0u);
}

// Only the lower bound: a slow machine makes the way longer, never shorter.
TEST(TcpProxy, ADelayHoldsEveryPieceAtLeastThatLongEachWay) {
  Target target;
  ASSERT_FALSE(target.path().empty());
  TcpProxy proxy({target.path(), milliseconds(150)});
  ASSERT_GT(proxy.port(), 0) << proxy.error();
  Fd client(ConnectTcp(proxy.port()));
  ASSERT_GE(client.fd, 0);
  Fd server(target.Accept());
  ASSERT_GE(server.fd, 0);

  const auto sent = Clock::now();
  Send(client.fd, "ping");
  ASSERT_EQ(ReadUpTo(server.fd, 4), "ping");
  const auto arrived = Clock::now();
  Send(server.fd, "pong");
  ASSERT_EQ(ReadUpTo(client.fd, 4), "pong");
  const auto answered = Clock::now();
  EXPECT_GE(arrived - sent, milliseconds(150));
  EXPECT_GE(answered - arrived, milliseconds(150));
}

TEST(TcpProxy, AClientIsClosedWhenTheTargetCannotBeReached) {
  TcpProxy proxy({(std::filesystem::temp_directory_path() / "kalvenor-proxy-no-such-socket").string()});
  ASSERT_GT(proxy.port(), 0) << proxy.error();
  Fd client(ConnectTcp(proxy.port()));
  ASSERT_GE(client.fd, 0);
  EXPECT_TRUE(Ended(client.fd));
}

TEST(TcpProxy, APortInUseIsRefusedWithTheReason) {
  Target target;
  TcpProxy first({target.path()});
  ASSERT_GT(first.port(), 0) << first.error();
  TcpProxy second({target.path(), milliseconds(0), first.port()});
  EXPECT_EQ(second.port(), 0);
  EXPECT_EQ(second.error(), "Address already in use");
}

}  // namespace
}  // namespace kalvenor::testing
