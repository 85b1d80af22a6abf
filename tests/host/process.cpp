/*
 * Runs a program as a child process for tests and watches it from outside. The constructor builds
 * the argument and environment arrays and spawns the child; Wait polls for its end and stores the
 * status, and the destructor stops and reaps a child that is still unreaped. pid_ and status_
 * together carry the state: a pid without a status means a child that still has to be reaped.
 * WaitForText and CleanEnvironment help tests to follow the child's output and to control what it
 * inherits.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "temp_dir.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kalvenor::host::testing {

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::string& stdout_path,
                 const std::string& stderr_path) {
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The arrays hold bare pointers into argv_text and env_text, so neither vector may change
  // between here and the spawn. The null at the end of each array marks its length.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // These actions run in the child before the program starts, so the test's own descriptors 0, 1
  // and 2 stay as they are.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // If the spawn fails, pid_ stays -1, and Wait, Signal and the destructor then do nothing.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

// A reaped pid may already belong to another process, so nothing is sent once a status is stored.
// Otherwise the child gets SIGTERM and up to 3 seconds to end, then SIGKILL and a blocking wait
// that leaves no zombie.
Process::~Process() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGTERM);
  if (Wait(std::chrono::milliseconds(3000))) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so later calls return the stored status.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child that exits with 3 gives 3; one ended by SIGTERM, signal 15, gives 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Checked after waitpid, so even a limit of zero notices a child that has already ended.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Process::Signal(int signal_number) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal_number);
}

bool WaitForText(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (ReadFile(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Finding the name at position 0 is a prefix test. The "=" belongs to it, so a longer name
    // that starts the same way is kept.
    if (std::string(*entry).rfind("KALVENOR_PASSWORD=", 0) != 0) env.emplace_back(*entry);
  }
  // Added after the filter, so a test can still pass a KALVENOR_PASSWORD of its own.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

}  // namespace kalvenor::host::testing
