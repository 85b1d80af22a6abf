/*
 * Runs child processes for tests and waits on what they do. A Process spawns its child in the
 * constructor, collects its end in Wait and stores the status, which later calls, Signal and the
 * destructor consult. Output is observed through files: the text waits reread the whole file at
 * each step, and StartAocSim builds on them to learn the URL from the first line.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace kalvenor::testing {

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::string& stdout_path,
                 const std::string& stderr_path) {
  // The argument strings own the bytes that argv points into. Pointers are taken only once the
  // vector is complete, since growing it could move the strings.
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!stdout_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // One shared descriptor keeps a single file offset. Opening the path twice would give two
  // offsets, and the streams would overwrite each other. This relies on descriptor 1 being opened
  // by the earlier action.
  if (!stderr_path.empty() && stderr_path == stdout_path) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else if (!stderr_path.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = -1;
  // posix_spawn takes the program as a path, without searching PATH, and returns nonzero on
  // failure; pid_ then stays -1 and started() is false.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
#ifdef SYS_pidfd_open
  // A failed call gives -1, which sends Wait to its sleeping branch.
  if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
#endif
}

Process::~Process() {
  // Without a stored status the child has not been reaped here, so its pid still belongs to it and
  // can be signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGTERM);
    // Allows three seconds for an orderly end; after SIGKILL the wait blocks, so no zombie stays
    // behind.
    if (!Wait(std::chrono::milliseconds(3000))) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
  // A reaped child cannot be waited for again, so the stored status answers repeated calls. A
  // process that never started gives nothing at once.
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    // WNOHANG keeps the call from blocking past the limit; wait4 also fills in the resource use as
    // it reaps.
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage_);
    if (done == pid_) {
      // Exit code 3 gives 3; an end by SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    const auto now = std::chrono::steady_clock::now();
    // Checked after wait4, so even a limit of zero looks at the child once.
    if (now >= deadline) return std::nullopt;
    // Woken by the process's end where the kernel gives a pidfd, so the
    // wait adds nothing to a measured time; else in steps of 10 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (pidfd_ >= 0) {
      // The cap of 1000 ms keeps the timeout within int; the loop polls again until the deadline.
      pollfd entry{pidfd_, POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(left < 1000 ? left : 1000));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
    }
  }
}

void Process::Signal(int signal_number) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal_number);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it runs at least once and a change during the
  // last sleep still counts. The return may come up to about a step after the limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool WaitForText(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
  // An empty marker is found at position 0, so the whole file is searched.
  return WaitForTextAfter(path, "", text, limit);
}

bool WaitForTextAfter(const std::string& path, const std::string& after, const std::string& text,
                      std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        const std::string held = ReadWholeFile(path);
        const size_t from = held.find(after);
        // The search starts behind the marker: a two-byte marker at 5 means from 7 on, so text
        // overlapping it does not count.
        return from != std::string::npos && held.find(text, from + after.size()) != std::string::npos;
      },
      limit);
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (const std::string& entry : CurrentEnvironment()) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. Entries in extra are added afterwards, so a caller can still supply its own password.
    if (entry.rfind("KALVENOR_PASSWORD=", 0) != 0) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

StartedSim StartAocSim(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& stdout_path,
                       const std::string& stderr_path, std::chrono::milliseconds limit) {
  StartedSim sim;
  sim.process = std::make_unique<Process>(program, args, env, stdout_path, stderr_path);
  // Waiting for the line break ensures that the first line is complete before it is read as the
  // URL. On failure the process is still returned, with an empty URL.
  if (!sim.process->started() || !WaitForText(stdout_path, "\n", limit)) return sim;
  const std::string out = ReadWholeFile(stdout_path);
  sim.url = out.substr(0, out.find('\n'));
  return sim;
}

int PortOfUrl(const std::string& url) {
  const size_t host = url.find("://");
  const size_t colon = url.find(':', host == std::string::npos ? 0 : host + 3);
  return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

}  // namespace kalvenor::testing
