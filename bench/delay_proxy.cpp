// kalvenor-delay-proxy: a database one network hop away, for the store
// benchmark. The command line of the tests' TCP proxy
// (tests/support/tcp_proxy.h): listens on 127.0.0.1 and forwards every
// connection to a Unix socket (a PostgreSQL server's), holding each piece
// it reads --delay-ms milliseconds before passing it on, in both
// directions; so a round trip takes twice the delay longer. Prints
// "listening on 127.0.0.1:PORT" once ready; runs until it is killed.
//
//   kalvenor-delay-proxy --delay-ms N --to-unix PATH [--port P]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/tcp_proxy.h"

int main(int argc, char** argv) {
  long delay_ms = -1;
  kalvenor::testing::TcpProxy::Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--delay-ms") delay_ms = std::strtol(argv[i + 1], nullptr, 10);
    if (option == "--port") options.port = std::atoi(argv[i + 1]);
    if (option == "--to-unix") options.to_unix = argv[i + 1];
  }
  if (delay_ms < 0 || options.to_unix.empty()) {
    std::fprintf(stderr, "usage: kalvenor-delay-proxy --delay-ms N --to-unix PATH [--port P]\n");
    return 2;
  }
  options.delay = std::chrono::milliseconds(delay_ms);
  const kalvenor::testing::TcpProxy proxy(options);
  if (proxy.port() == 0) {
    std::fprintf(stderr, "kalvenor-delay-proxy: cannot listen: %s\n", proxy.error().c_str());
    return 1;
  }
  std::printf("kalvenor-delay-proxy: listening on 127.0.0.1:%d, %ld ms each way to %s\n", proxy.port(), delay_ms,
              options.to_unix.c_str());
  std::fflush(stdout);
  // The proxy's thread does the work; this one waits for the signal that
  // ends the process.
  for (;;) ::pause();
}
