// The aoc-sim program as a script uses it: the URL on the first line, a clean
// exit on SIGTERM, status 2 for a bad option, and no password in its output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "simulator/basic_auth.h"
#include "simulator/call_generator.h"
#include "tests/simulator/http_clients.h"

extern char** environ;

namespace kalvenor::sim {
namespace {

// A running aoc-sim with its standard output on a pipe and its standard
// error in a file; killed in the destructor if still running.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::string& stderr_path) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {AOC_SIM_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, AOC_SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out_fd_ = pipe_fds[0];
  }

  ~Program() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
  }

  bool started() const { return pid_ > 0; }

  // The first line of standard output, without its line feed; empty when
  // none came within the time.
  std::string FirstLine(int timeout_ms) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd entry{out_fd_, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(out_fd_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return {};
  }

  // The exit status, or -1 when the program did not exit normally in time.
  int Wait(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  void Signal(int number) { ::kill(pid_, number); }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
};

class AocSimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("aoc-sim-program-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  static std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
};

TEST_F(AocSimProgram, PrintsItsUrlFirstServesAndExitsCleanlyOnSigterm) {
  const std::string password = "Pw-only-in-file-7731";
  std::ofstream(Path("password")) << password << "\n";
  Program program({"--port", "0", "--calls", "5", "--user", "aoc", "--password-file", Path("password"),
                   "--chunk", "3-20", "--line-end=lf"},
                  Path("stderr"));
  ASSERT_TRUE(program.started());
  const std::string url = program.FirstLine(10000);
  const std::string scheme_host = "http://127.0.0.1:";
  ASSERT_EQ(url.rfind(scheme_host, 0), 0u) << "'" << url << "'";
  const std::string port = url.substr(scheme_host.size(), url.size() - scheme_host.size() - 1);
  ASSERT_FALSE(port.empty()) << "'" << url << "'";
  EXPECT_EQ(port.find_first_not_of("0123456789"), std::string::npos) << "'" << url << "'";
  EXPECT_EQ(url.back(), '/') << "'" << url << "'";

  const auto denied = testing::CurlGet(url + "calls");
  EXPECT_EQ(denied.status, 401);
  const auto served = testing::CurlGet(url + "calls?x=1", "aoc:" + password);
  EXPECT_EQ(served.code, CURLE_OK);
  EXPECT_EQ(served.status, 200);
  GeneratorOptions generator;
  generator.calls = 5;
  EXPECT_EQ(served.body, RenderBody(GenerateCalls(generator), LineEnd::kLf));

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10000), 0);
  const std::string log = ReadAll(Path("stderr"));
  EXPECT_NE(log.find("/calls?x=1 -> 200"), std::string::npos) << log;
  EXPECT_EQ(log.find(password), std::string::npos) << log;
  EXPECT_EQ(log.find(Base64Encode("aoc:" + password)), std::string::npos) << log;
}

TEST_F(AocSimProgram, BadOptionsGiveAMessageAndStatus2) {
  std::ofstream(Path("password")) << "pw\n";
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--port", "x"},
      {"--port", "70000"},
      {"--port"},
      {"--password", "secret"},
      {"--line-end", "dos"},
      {"--chunk", "9-3"},
      {"--chunk", "0"},
      {"--status", "99"},
      {"--invalid-share", "0.7", "--dropped-share", "0.7"},
      {"--user", "aoc"},
      {"--password-file", Path("password")},
      {"--user", "aoc", "--password-file", Path("missing")},
      {"--body", Path("missing")},
      {"--tls-cert", Path("password")},
      {"--stall=yes"},
  };
  for (const auto& args : cases) {
    std::string name;
    for (const std::string& arg : args) name += arg + " ";
    Program program(args, Path("stderr"));
    ASSERT_TRUE(program.started()) << name;
    EXPECT_EQ(program.Wait(10000), 2) << name;
    const std::string log = ReadAll(Path("stderr"));
    EXPECT_EQ(log.rfind("aoc-sim: ", 0), 0u) << name << ": " << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << name << ": " << log;
  }
}

}  // namespace
}  // namespace kalvenor::sim
