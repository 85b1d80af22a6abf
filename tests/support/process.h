// The tests' one runner of child processes (the host's end-to-end tests,
// the simulator's program test, the benchmarks): started with posix_spawn,
// their output sent to files, waited for with a time limit, never left
// running; and the one way to start aoc-sim and read the URL it prints.
#ifndef KALVENOR_TESTS_SUPPORT_PROCESS_H_
#define KALVENOR_TESTS_SUPPORT_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalvenor::testing {

class Process {
 public:
  // Starts program with args; stdout and stderr go to the given files
  // (created or truncated; the same path twice gives one file for both; an
  // empty path leaves the stream this process's own), stdin reads /dev/null. env entries are "NAME=value" and replace the
  // whole environment.
  Process(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& stdout_path, const std::string& stderr_path);
  // Ends the process if it still runs (SIGTERM, then SIGKILL), and reaps it.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit status, or nothing when the process has not ended within the
  // limit (it is still running then). A process ended by a signal gives
  // 128 plus the signal number.
  std::optional<int> Wait(std::chrono::milliseconds limit);

  void Signal(int signal_number);

  // The resource use of the process and of the children it waited for,
  // once Wait has seen it end (zeros before).
  const rusage& usage() const { return usage_; }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;  // becomes readable when the process ends; -1 when the kernel has none
  std::optional<int> status_;
  rusage usage_{};
};

// The whole file, or "" when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Waits, in short steps up to the limit, until done() is true; whether it
// became true.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Waits, in short steps up to the limit, until the file holds the text.
bool WaitForText(const std::string& path, const std::string& text, std::chrono::milliseconds limit);
// The same for the text after the first `after` in the file.
bool WaitForTextAfter(const std::string& path, const std::string& after, const std::string& text,
                      std::chrono::milliseconds limit);

// This process's environment.
std::vector<std::string> CurrentEnvironment();
// The environment of this test process without KALVENOR_PASSWORD, plus extra.
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra = {});

// aoc-sim started and serving: the process, and the URL it printed on its
// first line (empty when it printed none within the limit; the process is
// then still there to be looked at or waited for).
struct StartedSim {
  std::unique_ptr<Process> process;
  std::string url;
};
StartedSim StartAocSim(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& stdout_path,
                       const std::string& stderr_path, std::chrono::milliseconds limit);

// The port of a URL of the form scheme://host:port/..., 0 when it has none.
int PortOfUrl(const std::string& url);

}  // namespace kalvenor::testing

#endif  // KALVENOR_TESTS_SUPPORT_PROCESS_H_
