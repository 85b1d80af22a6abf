/*
 * Measures a program from outside: its output goes to a temporary file, a steady clock gives the
 * wall time, and the resource usage gives processor time and peak memory. The other functions pin
 * the calling process and read its own entries under /proc.
 */
#include "bench/child_process.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tests/support/process.h"

namespace kalvenor::bench {
namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, int seconds_limit) {
  ChildResult result;
  if (argv.empty()) return result;
  char out_path[] = "/tmp/kalvenor-bench-child-XXXXXX";
  // mkstemp creates the file under a unique name; only the name is passed on, so the descriptor is
  // closed.
  const int out_fd = ::mkstemp(out_path);
  if (out_fd < 0) return result;
  ::close(out_fd);
  const auto start = std::chrono::steady_clock::now();
  std::optional<int> status;
  rusage usage{};
  {
    // The block ends the child's lifetime before the clock is read and the output collected.
    testing::Process child(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
                           testing::CurrentEnvironment(), out_path, "");
    status = child.Wait(std::chrono::seconds(seconds_limit));  // ended by the destructor when over
    usage = child.usage();
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.output = testing::ReadWholeFile(out_path);
  ::unlink(out_path);
  result.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  result.peak_rss_kib = usage.ru_maxrss;
  // An empty status, from a wait that ran out, does not equal 0, so ok is false.
  result.ok = status == 0;
  return result;
}

bool PinToCore(int core) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (core < 0 || core >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
      !CPU_ISSET(core, &allowed)) {
    return false;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

long ReadStatusKiB(const char* name) {
  FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t length = std::strlen(name);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // The colon keeps a name from matching a longer one that begins with it.
    if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
      value = std::strtol(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(file);
  return value;
}

std::string SelfPath() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the length it returns sets the string's end.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

}  // namespace kalvenor::bench
