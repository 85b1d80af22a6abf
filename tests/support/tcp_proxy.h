// A TCP proxy of the tests' and the benchmarks' own, between a client (the
// host) and a Unix socket (a PostgreSQL server's): listens on 127.0.0.1 and
// forwards every connection it accepts to the socket, on a thread of its
// own until destroyed.
//
// It can hold every piece it reads for a delay before passing it on, in
// both directions, so that a round trip takes twice the delay longer: a
// database one network hop away. And its link can be cut: while cut it
// neither accepts, reads nor writes, and closes nothing, as a link whose
// packets are lost; when the link comes back, what was held goes on.
#ifndef KALVENOR_TESTS_SUPPORT_TCP_PROXY_H_
#define KALVENOR_TESTS_SUPPORT_TCP_PROXY_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace kalvenor::testing {

class TcpProxy {
 public:
  struct Options {
    std::string to_unix;                  // the socket every connection goes to
    std::chrono::milliseconds delay{0};  // how long each piece is held, each way
    int port = 0;                         // 0: a port of the system's choosing
  };

  explicit TcpProxy(const Options& options);
  // Closes every connection it holds.
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  // The port it listens on; 0 when it could not listen (error() says why).
  int port() const { return port_; }
  const std::string& error() const { return error_; }

  // Once Cut has returned, nothing passes until Restore.
  void Cut();
  void Restore();

  // The bytes that clients have sent and the target has not been given
  // yet: unread in the proxy's sockets, or read and held. The proxy's
  // thread counts them after a pass over its connections, in which, unless
  // the link is cut, it has read and passed on what was there to pass; so
  // while the link is cut, more than zero says that a client has sent
  // something into it, and that it stays there.
  size_t HeldFromClients();

 private:
  struct Link;

  void Serve();
  void Accept();
  void Pass();
  size_t CountHeld() const;
  void Wake() const;

  const Options options_;
  int listener_ = -1;
  int wake_ = -1;  // an eventfd that ends the thread's wait when cut_ or done_ change
  int port_ = 0;
  std::string error_;
  // Under mutex_; the thread reads and writes the links only while it holds
  // it and the link is not cut.
  std::mutex mutex_;
  std::condition_variable answered_;
  std::list<Link> links_;
  bool cut_ = false;
  bool done_ = false;
  // Counts asked for and counted, and the last count.
  unsigned long held_asked_ = 0;
  unsigned long held_counted_ = 0;
  size_t held_ = 0;
  std::thread thread_;
};

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_TCP_PROXY_H_
