// kalvenor-host against servers that refuse, redirect, stall or are not
// there, and a clock that goes back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/e2e/e2e_fixture.h"
#include "tests/host/e2e/served_body.h"
#include "tests/host/e2e/process.h"
#include "simulator/call_generator.h"
#include "tests/host/support/sqlite_execute.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

TEST_F(HostEndToEnd, AWrongPasswordFailsThePollAndTheRightOneNeverShows) {
  WriteFile(F("body.txt"), Body());
  WriteFile(F("sim.pw"), kPassword + "\n");
  WriteFile(F("host.pw"), kPassword + "\n");
  const int port = StartSim({"--body", F("body.txt"), "--user", "ana", "--password-file", F("sim.pw")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));

  EXPECT_EQ(RunHost(HostArgs(port, {"--once", "--user", "ana", "--calls", F("wrong.csv")}),
                    {"KALVENOR_PASSWORD=not-the-password"}),
            1)
      << ReadFile(F("host.err"));
  const std::string failed = ReadFile(F("host.log"));
  EXPECT_NE(failed.find(" " + std::string(kalvenor::testing::kFailureLine) + "\n" + kIndent + kalvenor::testing::kCauseHead + "22) " +
                        kalvenor::testing::Utf8(kalvenor::testing::ExpectedErrorText(22)) + "\n"),
            std::string::npos)
      << failed;
  EXPECT_NE(failed.find("kalvenor-host: poll 1 failed: 0 lines received"), std::string::npos) << failed;
  EXPECT_NE(failed.find(" s, HTTP 401; an answer other than 2xx fails the poll\n"), std::string::npos)
      << "the summary names the status\n" << failed;
  EXPECT_NE(failed.find(" kalvenor-host: the server answered HTTP 401 (Unauthorized): it refused the login; check the user "
                        "ana and the password in KALVENOR_PASSWORD; the password is read at start only: restart the "
                        "host after changing it\n"),
            std::string::npos)
      << failed;
  EXPECT_EQ(ReadFile(F("wrong.csv")), kCsvHeader);

  // The right password, from a file: the poll succeeds, and the password
  // stands in no output of the host.
  ASSERT_EQ(RunHost(HostArgs(port, {"--path", "/calls&prefix=385", "--once", "--user", "ana", "--password-file", F("host.pw"), "--calls",
                                    F("right.csv"), "--trace", F("trace.bin")})),
            0)
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  EXPECT_EQ(ReadFile(F("right.csv")), std::string(kCsvHeader) + kExpectedCsvRows);
  const std::string trace = ReadFile(F("trace.bin"));
  EXPECT_NE(trace.find("GET /"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Authorization: ****"), std::string::npos) << trace;
  for (const char* file : {"host.log", "host.err", "host.out", "trace.bin", "right.csv"}) {
    const std::string content = ReadFile(F(file));
    EXPECT_EQ(content.find(kPassword), std::string::npos) << file;
    EXPECT_EQ(content.find(kPasswordBase64), std::string::npos) << file;
  }
}


// A redirect is named, with the Location the answer carried (read from the
// received bytes, with and without a trace file) and the --server to set; the
// poll fails (answer_status_e2e_test.cpp).
TEST_F(HostEndToEnd, ARedirectNamesItsLocationAndTheServerToSet) {
  WriteFile(F("body.txt"), Body());
  struct Case {
    std::string status;
    std::string location;  // empty: none sent
    bool trace;
    std::string expected;  // after "the server answered HTTP "; PORT stands for the simulator's port
  };
  const Case cases[] = {
      {"301", "http://127.0.0.1:9/new/calls", false,
       "301 with Location: http://127.0.0.1:9/new/calls; redirects are not followed: set --server "
       "http://127.0.0.1:9/new/calls (without --port or --path beside it)\n"},
      {"308", "https://aoc.example/v2?x=1", true,
       "308 with Location: https://aoc.example/v2?x=1; redirects are not followed: set --server "
       "https://aoc.example/v2?x=1 (without --port or --path beside it)\n"},
      {"302", "/v2/calls", false,
       "302 with Location: /v2/calls; redirects are not followed: set --server http://127.0.0.1:PORT/v2/calls "
       "(without --port or --path beside it)\n"},
      {"303", "", true,
       "303 without a Location; redirects are not followed: ask the server's operator for its new address and "
       "set --server to it\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> sim_args = {"--body", F("body.txt"), "--status", c.status};
    if (!c.location.empty()) sim_args.insert(sim_args.end(), {"--location", c.location});
    const int port = StartSim(sim_args);
    ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
    std::vector<std::string> more = {"--once"};
    if (c.trace) more.insert(more.end(), {"--trace", F("trace.bin")});
    std::remove(F("host.log").c_str());
    RunHost(HostArgs(port, more));
    const std::string log = ReadFile(F("host.log"));
    std::string expected = c.expected;
    const size_t at = expected.find("PORT");
    if (at != std::string::npos) expected.replace(at, 4, std::to_string(port));
    const size_t note = log.find(" kalvenor-host: the server answered HTTP " + expected);
    EXPECT_NE(note, std::string::npos) << "status " << c.status << " location " << c.location << "\n" << log;
    const size_t summary = log.find("kalvenor-host: poll 1 ");
    EXPECT_NE(summary, std::string::npos) << log;
    EXPECT_LT(note, summary) << "the note comes before the poll's summary\n" << log;
    EXPECT_NE(log.find(", HTTP " + c.status), std::string::npos) << "the summary names the status\n" << log;
    if (c.trace) {
      EXPECT_NE(ReadFile(F("trace.bin")).find("HTTP/1.1 " + c.status), std::string::npos)
          << "the trace file gets the answer";
    }
  }
  // Any other answer: no such note.
  const int port = StartSim({"--body", F("body.txt"), "--location", "/elsewhere"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  std::remove(F("host.log").c_str());
  EXPECT_EQ(RunHost(HostArgs(port, {"--once"})), 0) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_EQ(log.find("redirects are not followed"), std::string::npos) << log;
  EXPECT_NE(log.find(", HTTP 200"), std::string::npos) << log;
}


// The wall clock set back by an hour while the host runs (Debian's
// libfaketime, reading its offset from a file at every call; libcurl's
// monotonic timers stay real): the next poll comes one interval after the
// new reading, not an hour later.
TEST_F(HostEndToEnd, AClockSetBackByAnHourKeepsThePollsComing) {
  const std::string faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "libfaketime and AddressSanitizer both replace the clock functions";
#endif
  if (access(faketime.c_str(), R_OK) != 0) GTEST_SKIP() << faketime << " is missing (Debian's libfaketime)";
  WriteFile(F("body.txt"), Body());
  WriteFile(F("offset"), "+0\n");
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto host = StartHost(HostArgs(port, {"--polls", "3", "--interval", "2"}),
                        {"LD_PRELOAD=" + faketime, "FAKETIME_TIMESTAMP_FILE=" + F("offset"), "FAKETIME_NO_CACHE=1",
                         "DONT_FAKE_MONOTONIC=1"});
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "poll 1 succeeded", milliseconds(20000)))
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  // Put in place whole, so that no reading sees half of it.
  WriteFile(F("offset.new"), "-3600\n");
  ASSERT_EQ(std::rename(F("offset.new").c_str(), F("offset").c_str()), 0);
  // Two more polls, each 3 seconds after the last began, long before the
  // hour is over.
  EXPECT_EQ(host->Wait(milliseconds(20000)).value_or(-1), 0) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("poll 3 succeeded"), std::string::npos) << log;
  // The log's stamps show the hour going back between the first and the
  // second "Provjera".
  std::vector<std::string> checks;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(std::string(" ").append(kalvenor::testing::kCheck)) != std::string::npos) checks.push_back(line);
  }
  ASSERT_EQ(checks.size(), 3u) << log;
  EXPECT_LT(checks[1], checks[0]) << log;
}

TEST_F(HostEndToEnd, SigtermDuringAStalledTransferEndsTheHostWithTheStopMessages) {
  WriteFile(F("sim.pw"), kPassword + "\n");
  WriteFile(F("host.pw"), kPassword + "\n");
  const int port = StartSim({"--stall", "--user", "ana", "--password-file", F("sim.pw")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto host = StartHost(HostArgs(port, {"--user", "ana", "--password-file", F("host.pw"), "--trace", F("trace.bin")}));
  ASSERT_TRUE(testing::WaitForText(F("host.log"), kalvenor::testing::kSending, milliseconds(10000)))
      << ReadFile(F("host.log")) << ReadFile(F("host.err"));
  // Let the request reach the server, which then sends nothing more.
  ASSERT_TRUE(testing::WaitForText(F("trace.bin"), "\r\n\r\n", milliseconds(5000))) << ReadFile(F("trace.bin"));

  const std::string cmdline = ReadFile("/proc/" + std::to_string(host->pid()) + "/cmdline");
  EXPECT_NE(cmdline.find("--password-file"), std::string::npos) << "not the host's arguments";
  EXPECT_EQ(cmdline.find(kPassword), std::string::npos);

  const auto signalled = std::chrono::steady_clock::now();
  host->Signal(SIGTERM);
  const std::optional<int> status = host->Wait(milliseconds(5000));
  const auto took = std::chrono::steady_clock::now() - signalled;
  ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGTERM\n" << ReadFile(F("host.log"));
  EXPECT_EQ(*status, 0) << "a requested stop is a success, also during a poll";
  EXPECT_LT(took, std::chrono::seconds(4));
  const std::string log = ReadFile(F("host.log"));
  const size_t stopped = log.find(" " + std::string(kalvenor::testing::kStopped) + "\n");
  const size_t cause = log.find(std::string(kalvenor::testing::kCauseHead) + "42) " + kalvenor::testing::ExpectedErrorText(42) + "\n");
  const size_t unloading = log.find(" " + kalvenor::testing::Utf8(kalvenor::testing::kUnloading) + "\n");
  EXPECT_NE(stopped, std::string::npos) << log;
  EXPECT_NE(cause, std::string::npos) << log;
  ASSERT_NE(unloading, std::string::npos) << log;
  EXPECT_LT(stopped, cause) << log;
  EXPECT_LT(cause, unloading) << log;
  EXPECT_NE(log.find("kalvenor-host: poll 1 stopped: "), std::string::npos) << log;
  // The module's closing message is its last line; the host's own closing
  // line alone follows it.
  // (The stamp's blank, the text and its line end.)
  const std::string after = log.substr(unloading + 1 + kalvenor::testing::Utf8(kalvenor::testing::kUnloading).size() + 1);
  EXPECT_EQ(after.find('\n'), after.size() - 1) << "one line after the module's last\n" << log;
  EXPECT_NE(after.find(" kalvenor-host: stopped by SIGTERM after 1 poll; exit status 0\n"), std::string::npos)
      << log;
  for (const char* file : {"host.log", "host.err", "host.out", "trace.bin"}) {
    EXPECT_EQ(ReadFile(F(file)).find(kPassword), std::string::npos) << file;
    EXPECT_EQ(ReadFile(F(file)).find(kPasswordBase64), std::string::npos) << file;
  }
}

TEST_F(HostEndToEnd, AServerThatIsNotThereFailsThePoll) {
  const ClosedPort closed;
  EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once"})), 1) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find(std::string(kalvenor::testing::kCauseHead) + "7) " + kalvenor::testing::ExpectedErrorText(7) + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("kalvenor-host: poll 1 failed: "), std::string::npos) << log;
}

}  // namespace
}  // namespace kalvenor::host
