// Running a program as a child process (with the tests' process runner,
// tests/support/process.h): pinned to the caller's core, bounded in time,
// its standard output captured, its wall time and resource use measured.
#ifndef KALVENOR_BENCH_CHILD_PROCESS_H_
#define KALVENOR_BENCH_CHILD_PROCESS_H_

#include <string>
#include <vector>

namespace kalvenor::bench {

struct ChildResult {
  bool ok = false;         // exited by itself with status 0
  double seconds = 0.0;    // wall time from start to exit
  double cpu_seconds = 0.0;  // user + system time of the child and its children
  long peak_rss_kib = 0;   // ru_maxrss of the child
  std::string output;      // its standard output
};

// Runs argv[0] (a path) with its arguments; the child is killed after
// `seconds_limit` seconds.
ChildResult RunChild(const std::vector<std::string>& argv, int seconds_limit);

// Pins the calling process (and the children it starts later) to one core.
// Returns false when the core is not available to this process.
bool PinToCore(int core);

// A "Vm..." figure of /proc/self/status in KiB, e.g. "VmHWM"; -1 if absent.
long ReadStatusKiB(const char* name);

// The path of the running program.
std::string SelfPath();

}  // namespace kalvenor::bench

#endif  // KALVENOR_BENCH_CHILD_PROCESS_H_
