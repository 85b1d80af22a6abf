// Child processes for the end-to-end tests: started with posix_spawn, their
// output sent to files, waited for with a time limit, never left running.
#ifndef KALVENOR_TESTS_HOST_PROCESS_H_
#define KALVENOR_TESTS_HOST_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kalvenor::host::testing {

class Process {
 public:
  // Starts program with args; stdout and stderr go to the given files
  // (created or truncated), stdin reads /dev/null. env entries are
  // "NAME=value" and replace the whole environment.
  Process(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& stdout_path, const std::string& stderr_path);
  // Kills the process if it still runs, and reaps it.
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

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits, in short steps up to the limit, until the file holds the text.
bool WaitForText(const std::string& path, const std::string& text, std::chrono::milliseconds limit);

// The environment of this test process without KALVENOR_PASSWORD, plus extra.
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra = {});

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_PROCESS_H_
