// A tiny HTTP server on 127.0.0.1 that answers every GET with one body,
// built from a small pattern repeated, so that even a body of gigabytes
// costs the server only the pattern's memory. It runs in a child process of
// its own, pinned to a core of its own, and never outlives its time limit.
#ifndef KALVENOR_BENCH_BODY_SERVER_H_
#define KALVENOR_BENCH_BODY_SERVER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kalvenor::bench {

struct BodyPlan {
  enum Kind { kCallLines, kOneLine } kind = kCallLines;
  uint64_t count = 0;  // kCallLines: lines (CR LF each); kOneLine: bytes, no line end
  uint64_t Bytes() const;
};

struct BodyServer {
  pid_t pid = -1;
  int port = 0;
  std::string Url() const;  // http://127.0.0.1:port/calls
};

// Forks the server. `core` < 0 leaves its affinity alone. Returns a server
// with pid -1 when it could not be started.
BodyServer StartBodyServer(const BodyPlan& plan, int core, int seconds_limit);

// Ends the server and waits for it.
void StopBodyServer(BodyServer* server);

// Serves in this process instead: prints "url URL" on standard output and
// answers until the time limit ends the process. Returns only on failure.
int ServeBody(const BodyPlan& plan, int seconds_limit);

}  // namespace kalvenor::bench

#endif  // KALVENOR_BENCH_BODY_SERVER_H_
