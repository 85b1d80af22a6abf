// The aoc-sim program as a script uses it: the URL on the first line, a clean
// exit on SIGINT and SIGTERM, status 2 for a bad option, and no password in
// its output.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "simulator/basic_auth.h"
#include "simulator/call_generator.h"
#include "tests/simulator/http_clients.h"
#include "tests/support/process.h"

namespace kalvenor::sim {
namespace {

using kalvenor::testing::Process;
using std::chrono::milliseconds;

// Runs the built aoc-sim program as a child process and judges it from outside, by its URL, its
// HTTP answers, its exit status and its stderr. Each test gets a directory of its own, where the
// child's output and the password files go. A test starts the program, acts on it, waits for its
// end and only then reads stderr, since the log is complete only once the process has gone.
class AocSimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run side by side out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("aoc-sim-program-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // A file that cannot be opened reads as an empty string, so a missing log shows up in the checks
  // that look for text.
  static std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
};

TEST_F(AocSimProgram, PrintsItsUrlFirstServesAndExitsCleanlyOnSigterm) {
  const std::string password = "Pw-only-in-file-7731";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program starts.
  std::ofstream(Path("password")) << password << "\n";
  // With port 0 the port is not known beforehand, so the requests below go to the one in the
  // printed URL.
  kalvenor::testing::StartedSim sim = kalvenor::testing::StartAocSim(
      AOC_SIM_PROGRAM,
      {"--port", "0", "--calls", "5", "--user", "aoc", "--password-file", Path("password"), "--chunk", "3-20",
       "--line-end=lf"},
      kalvenor::testing::CurrentEnvironment(), Path("stdout"), Path("stderr"), milliseconds(10000));
  Process& program = *sim.process;
  ASSERT_TRUE(program.started());
  const std::string url = sim.url;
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
  // The expected body is generated here from default options and the same count of calls, so the
  // program's defaults must agree with those of GeneratorOptions.
  EXPECT_EQ(served.body, RenderBody(GenerateCalls(generator), LineEnd::kLf));

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(milliseconds(10000)), 0);
  const std::string log = ReadAll(Path("stderr"));
  EXPECT_NE(log.find("/calls?x=1 -> 200"), std::string::npos) << log;
  EXPECT_EQ(log.find(password), std::string::npos) << log;
  // Basic authentication sends user and password in Base64, so a logged header would give the
  // password away without showing it in plain text.
  EXPECT_EQ(log.find(Base64Encode("aoc:" + password)), std::string::npos) << log;
}

TEST_F(AocSimProgram, BadOptionsGiveAMessageAndStatus2) {
  std::ofstream(Path("password")) << "pw\n";
  // Some cases are wrong only in combination: each share of 0.7 is a fraction, but together they
  // make 1.4, and a user or a password file is refused without the other.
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
      {"--prefix="},
      {"--user", "", "--password-file", Path("password")},
      {"stray"},
  };
  for (const auto& args : cases) {
    std::string name;
    for (const std::string& arg : args) name += arg + " ";
    Process program(AOC_SIM_PROGRAM, args, kalvenor::testing::CurrentEnvironment(), Path("stdout"), Path("stderr"));
    ASSERT_TRUE(program.started()) << name;
    EXPECT_EQ(program.Wait(milliseconds(10000)), 2) << name;
    const std::string log = ReadAll(Path("stderr"));
    EXPECT_EQ(log.rfind("aoc-sim: ", 0), 0u) << name << ": " << log;
    // Guards the "--password secret" case: the message may name the option but must not repeat its
    // value.
    EXPECT_EQ(log.find("secret"), std::string::npos) << name << ": " << log;
  }
}

// SIGINT and SIGTERM stop it as they stop kalvenor-host, and it says which
// came; SIGHUP, which asks the host to reopen its files, ends it as the
// system ends a program that does not take it (aoc-sim has no files).
TEST_F(AocSimProgram, StopSignalsEndItCleanlyAndAHangUpEndsIt) {
  struct Case {
    int signal_number;
    int status;
    std::string last_line;
  };
  // An empty last_line means that no stopping message may appear. Death by a signal is expected as
  // 128 plus its number, so SIGHUP, which is 1, gives 129.
  const Case cases[] = {
      {SIGINT, 0, "aoc-sim: stopping on SIGINT\n"},
      {SIGTERM, 0, "aoc-sim: stopping on SIGTERM\n"},
      {SIGHUP, 128 + SIGHUP, ""},
  };
  // The program inherits how SIGHUP is handled: the system's default here,
  // also under a runner that ignores it (nohup).
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGHUP, &default_action, &before), 0);
  for (const Case& c : cases) {
    kalvenor::testing::StartedSim sim = kalvenor::testing::StartAocSim(
        AOC_SIM_PROGRAM, {"--calls", "3"}, kalvenor::testing::CurrentEnvironment(), Path("stdout"), Path("stderr"),
        milliseconds(10000));
    ASSERT_FALSE(sim.url.empty()) << ReadAll(Path("stderr"));
    sim.process->Signal(c.signal_number);
    EXPECT_EQ(sim.process->Wait(milliseconds(10000)), c.status) << c.signal_number;
    const std::string log = ReadAll(Path("stderr"));
    // Compares two truths, so it fails both when an expected message is missing and when SIGHUP
    // produces one.
    EXPECT_EQ(log.find("aoc-sim: stopping on") != std::string::npos, !c.last_line.empty()) << log;
    if (!c.last_line.empty()) {
      // Without this check a shorter log would make the subtraction below wrap around, and substr
      // would throw.
      ASSERT_GE(log.size(), c.last_line.size()) << log;
      EXPECT_EQ(log.substr(log.size() - c.last_line.size()), c.last_line) << log;
    }
  }
  ::sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace kalvenor::sim
