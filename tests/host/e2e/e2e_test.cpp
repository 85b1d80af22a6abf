// kalvenor-host with the real module against the AOC simulator, as separate
// processes on 127.0.0.1. Every wait is bounded; every child is killed and
// reaped by the end of its test.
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
#include "tests/host/e2e/process.h"
#include "simulator/call_generator.h"
#include "tests/host/support/sqlite_execute.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

// The served body: four valid calls (one of them twice), three invalid
// lines and one whose flag is not false.
std::string Body() {
  const std::string first =
      Line("2024-02-29 13:45:30", "2024-02-29 13:50:37", "014567890", "385911234567", "false", "5:07", "12,50");
  const std::vector<std::string> lines = {
      first,
      Line("2024-02-29 14:00:00", "2024-02-29 14:01:00", "01,234", "0922", " FALSE ", "1", "0"),
      Line("2024-02-29 14:10:00", "2024-02-29 14:11:00", "014567890", "", "false", "1", "1,00"),
      Line("2024-02-29 14:20:00", "2024-02-29 14:21:00", "014567890", "0933", "true", "1", "1,00"),
      Line("2024-03-01 08:00:00", "", "Zagreb \"centar\"", "385\x9A" "12", "false", "90", "3,75"),
      Line("2024-13-01 08:00:00", "2024-13-01 08:01:00", "014567890", "0944", "false", "1", "1,00"),
      "",
      first,
  };
  std::string body;
  for (const std::string& line : lines) body += line + "\r\n";
  return body;
}

// Every delivered call, as the calls file holds them without a database.
const char kExpectedCsvRows[] =
    "2024-02-29 13:45:30,307,911234567,014567890,12.5\r\n"
    "2024-02-29 14:00:00,60,0922,\"01,234\",0\r\n"
    "2024-03-01 08:00:00,5400,\xC5\xA1" "12,\"Zagreb \"\"centar\"\"\",3.75\r\n"
    "2024-02-29 13:45:30,307,911234567,014567890,12.5\r\n";
// With a database the calls file holds each call once, as it was stored.
const char kExpectedStoredCsvRows[] =
    "2024-02-29 13:45:30,307,911234567,014567890,12.5\r\n"
    "2024-02-29 14:00:00,60,0922,\"01,234\",0\r\n"
    "2024-03-01 08:00:00,5400,\xC5\xA1" "12,\"Zagreb \"\"centar\"\"\",3.75\r\n";
const char kCsvHeader[] = "start,duration_s,number,called,amount\r\n";
const std::vector<std::string> kExpectedDbRows = {
    "0922|01,234|2024-02-29 14:00:00|60|0.0",
    "911234567|014567890|2024-02-29 13:45:30|307|12.5",
    "\xC5\xA1" "12|Zagreb \"centar\"|2024-03-01 08:00:00|5400|3.75",
};

TEST_F(HostEndToEnd, TheCsvAndTheDatabaseHoldExactlyTheValidCalls) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args = HostArgs(
      port, {"--path", "/calls&prefix=385", "--once", "--calls", F("calls.csv"), "--db", F("calls.db")});

  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  EXPECT_EQ(ReadFile(F("calls.csv")), std::string(kCsvHeader) + kExpectedStoredCsvRows);
  EXPECT_EQ(DbRows(F("calls.db")), kExpectedDbRows);
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: 8 lines received, 4 calls delivered, 3 invalid, "
                     "1 dropped, 3 new, 1 already stored, "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.rfind("kalvenor-host 1.0.0 started: server 127.0.0.1, port " + std::to_string(port) +
                          ", path /calls&prefix=385, interval 0 s, user none, module ", 20),
            20U)
      << log;
  // The files hold telephone numbers: only their owner may read them.
  for (const char* name : {"host.log", "calls.csv", "calls.db", "calls.db.lock"}) {
    struct stat info {};
    ASSERT_EQ(::stat(F(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 07777, 0600U) << name;
  }
  EXPECT_NE(log.find(" " + std::string(kalvenor::testing::kInvalidHead) + "Broj: ???, Pozvano: '014567890', Po\xC4\x8D"
                     "etak: 29.02.2024 14:10:00"),
            std::string::npos)
      << log;

  // The same body polled again by a second run adds no row to either.
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  EXPECT_EQ(DbRows(F("calls.db")), kExpectedDbRows);
  EXPECT_EQ(ReadFile(F("calls.csv")), std::string(kCsvHeader) + kExpectedStoredCsvRows);
  EXPECT_NE(ReadFile(F("host.log")).find("kalvenor-host: poll 1 succeeded: 8 lines received, 4 calls delivered, "
                                         "3 invalid, 1 dropped, 0 new, 4 already stored, "),
            std::string::npos)
      << ReadFile(F("host.log"));
}

TEST_F(HostEndToEnd, ConsecutivePollsOfOneRunStoreEachCallOnce) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--path", "/calls&prefix=385", "--polls", "2", "--db", F("calls.db")})), 0)
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  EXPECT_EQ(DbRows(F("calls.db")), kExpectedDbRows);
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("poll 1 succeeded: 8 lines received, 4 calls delivered, 3 invalid, 1 dropped, 3 new, "
                     "1 already stored"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("poll 2 succeeded: 8 lines received, 4 calls delivered, 3 invalid, 1 dropped, 0 new, "
                     "4 already stored"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("poll 3"), std::string::npos) << log;
}

// Splits the rows of a CSV whose fields hold no quotes, commas or line breaks.
std::vector<std::vector<std::string>> PlainCsvRows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  while (start < csv.size()) {
    const size_t end = csv.find("\r\n", start);
    const std::string line = csv.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    rows.push_back(fields);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return rows;
}

TEST_F(HostEndToEnd, GeneratedCallsInChunksWithMixedLineEndsArriveWhole) {
  sim::GeneratorOptions generator;
  generator.calls = 60;
  generator.seed = 11;
  generator.invalid_share = 0.15;
  generator.dropped_share = 0.1;
  generator.prefix = "385";
  ASSERT_EQ(sim::CheckGeneratorOptions(generator), "");
  const std::vector<sim::GeneratedLine> lines = sim::GenerateCalls(generator);
  std::vector<std::vector<std::string>> expected_rows = {{"start", "duration_s", "number", "called", "amount"}};
  std::set<std::string> expected_keys;
  size_t valid_lines = 0;
  int invalid = 0;
  int dropped = 0;
  for (const sim::GeneratedLine& line : lines) {
    if (line.outcome == sim::LineOutcome::kInvalid) ++invalid;
    if (line.outcome == sim::LineOutcome::kDropped) ++dropped;
    if (line.outcome != sim::LineOutcome::kValid) continue;
    const sim::ExpectedCall& call = line.call;
    ++valid_lines;
    // The calls file, beside a database, gets each call once.
    if (expected_keys.insert(call.number + "|" + call.called + "|" + call.start_text + "|" +
                             std::to_string(call.duration_seconds))
            .second) {
      expected_rows.push_back({call.start_text, std::to_string(call.duration_seconds), call.number, call.called,
                               std::to_string(call.amount)});
    }
  }
  const int valid = static_cast<int>(valid_lines);
  ASSERT_GT(valid, 0);

  const int port = StartSim({"--calls", "60", "--seed", "11", "--invalid-share", "0.15", "--dropped-share", "0.1",
                             "--prefix", "385", "--chunk", "1-97", "--line-end", "mixed"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--path", "/aoc&prefix=385", "--polls", "2", "--calls", F("calls.csv"), "--db",
                                    F("calls.db")})),
            0)
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));

  const std::string csv = ReadFile(F("calls.csv"));
  ASSERT_EQ(csv.find('"'), std::string::npos) << csv;
  std::vector<std::vector<std::string>> rows = PlainCsvRows(csv);
  // Both polls delivered the same calls; the file holds each once, in order.
  ASSERT_EQ(rows.size(), expected_rows.size()) << csv;
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& want = expected_rows[i];
    ASSERT_EQ(rows[i].size(), 5U) << "row " << i;
    EXPECT_EQ(rows[i][0], want[0]) << "row " << i;
    EXPECT_EQ(rows[i][1], want[1]) << "row " << i;
    EXPECT_EQ(rows[i][2], want[2]) << "row " << i;
    EXPECT_EQ(rows[i][3], want[3]) << "row " << i;
    EXPECT_EQ(std::strtod(rows[i][4].c_str(), nullptr), std::strtod(want[4].c_str(), nullptr)) << "row " << i;
  }
  EXPECT_EQ(rows[0], expected_rows[0]);

  std::set<std::string> stored_keys;
  for (const std::string& row : DbRows(F("calls.db"))) stored_keys.insert(row.substr(0, row.rfind('|')));
  EXPECT_EQ(stored_keys, expected_keys);
  const std::string counts = std::to_string(lines.size()) + " lines received, " + std::to_string(valid) +
                             " calls delivered, " + std::to_string(invalid) + " invalid, " + std::to_string(dropped) +
                             " dropped, ";
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("poll 1 succeeded: " + counts + std::to_string(expected_keys.size()) + " new, 0 already stored"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("poll 2 succeeded: " + counts + "0 new, " + std::to_string(valid) + " already stored"),
            std::string::npos)
      << log;
}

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
  EXPECT_NE(failed.find(" s, HTTP 401\n"), std::string::npos) << "the summary names the status\n" << failed;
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

// Numbers that differ only in a byte without a character in code page 1250
// are two calls, each stored once, as U+0081 ... (as Windows maps them).
TEST_F(HostEndToEnd, BytesWithoutACharacterKeepNumbersDistinct) {
  std::string body;
  for (const char* number : {"0\x81" "1", "0\x83" "1", "0\x88" "1", "0\x90" "1", "0\x98" "1"}) {
    body += Line("2024-02-29 13:45:30", "2024-02-29 13:50:37", "014567890", number, "false", "5:07", "1,00") + "\r\n";
  }
  WriteFile(F("body.txt"), body);
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", F("calls.db")})), 0) << ReadFile(F("host.log"));
  const std::vector<std::string> expected = {
      "0\xC2\x81" "1|014567890|2024-02-29 13:45:30|307|1.0", "0\xC2\x83" "1|014567890|2024-02-29 13:45:30|307|1.0",
      "0\xC2\x88" "1|014567890|2024-02-29 13:45:30|307|1.0", "0\xC2\x90" "1|014567890|2024-02-29 13:45:30|307|1.0",
      "0\xC2\x98" "1|014567890|2024-02-29 13:45:30|307|1.0"};
  EXPECT_EQ(DbRows(F("calls.db")), expected);
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find(", 5 new, 0 already stored"), std::string::npos) << log;
  EXPECT_NE(log.find("Broj: '0\xC2\x98" "1'"), std::string::npos) << "the log shows the same character\n" << log;
}

// A redirect is named, with the Location the answer carried (read from the
// received bytes, with and without a trace file) and the --server to set; the
// poll's own result stays the driver's.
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
  std::vector<std::string> args = HostArgs(port, {"--polls", "3"});
  args[5] = "2";  // --interval
  auto host = StartHost(args, {"LD_PRELOAD=" + faketime, "FAKETIME_TIMESTAMP_FILE=" + F("offset"),
                               "FAKETIME_NO_CACHE=1", "DONT_FAKE_MONOTONIC=1"});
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

TEST_F(HostEndToEnd, SetUpErrorsExitWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message_part;
  };
  const Case cases[] = {
      {{"--server", "127.0.0.1", "--module", F("absent/Kalvenor.so")}, "cannot load the module"},
      {{"--server", "127.0.0.1", "--password-file", F("absent.pw")}, "cannot read the password file"},
      {{"--server", "127.0.0.1", "--password-file", dir_.File("")}, "cannot read the password file"},
      {{"--server", "127.0.0.1", "--bogus"}, "unknown option --bogus"},
      {{"--server", "127.0.0.1", "--port", "http"}, "--port needs a whole number"},
      {{"--port", "80"}, "--server is required"},
      {{"--server", "127.0.0.1", "--db", F("absent/calls.db")}, "cannot open the database"},
      {{"--server", "127.0.0.1", "--trace", F("absent/trace.bin")}, "cannot open the trace file"},
      {{"--server", "127.0.0.1", "--trace", F("link.bin")}, "cannot open the trace file " + F("link.bin") +
                                                               ": it is a symbolic link, not followed"},
      {{"--server", "ftp://127.0.0.1"}, "--server: the scheme ftp:// is not served"},
      {{"--server", "http://ana:secret@127.0.0.1/"}, "a user name or password in the URL is not accepted"},
      {{"--server", "http://127.0.0.1:8080/", "--port", "80"}, "--server names port 8080 but --port 80"},
      {{"--server", "127.0.0.1", "--tick-ms", "0"}, "--tick-ms needs a whole number from 10 to 60000"},
  };
  WriteFile(F("target.txt"), "kept");
  ASSERT_EQ(::symlink(F("target.txt").c_str(), F("link.bin").c_str()), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(RunHost(c.args), 2) << c.message_part;
    EXPECT_NE(ReadFile(F("host.err")).find(c.message_part), std::string::npos)
        << c.message_part << " in: " << ReadFile(F("host.err"));
  }
  EXPECT_EQ(ReadFile(F("target.txt")), "kept") << "the trace followed a link";
  EXPECT_EQ(RunHost({"--version"}), 0);
  EXPECT_EQ(ReadFile(F("host.out")).rfind("kalvenor-host ", 0), 0U) << ReadFile(F("host.out"));
  EXPECT_EQ(RunHost({"--help"}), 0);
  EXPECT_NE(ReadFile(F("host.out")).find("--password-file FILE"), std::string::npos) << ReadFile(F("host.out"));
}

TEST_F(HostEndToEnd, ASqliteFileThatIsNotTheHostsIsRefusedWithTheSetUpStatus) {
  struct Case {
    std::string file;
    std::string sql;
    std::string message_part;
  };
  const Case cases[] = {
      {"nokey.db",
       "CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, called TEXT NOT "
       "NULL, amount REAL)",
       "the table calls is not the one kalvenor-host makes: it has no unique key on (called,duration_s,number,start)"},
      {"invoices.db", "CREATE TABLE invoices (id INTEGER PRIMARY KEY, total REAL)",
       "the file holds tables of another program (invoices) and no calls table"},
      {"newer.db", "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (3)",
       "the database is of schema version 3, written by a newer kalvenor-host; this one knows version 2"},
  };
  const ClosedPort closed;
  for (const Case& c : cases) {
    ASSERT_EQ(SqliteExecute(F(c.file), c.sql), "") << c.file;
    EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", F(c.file)})), 2) << c.file;
    EXPECT_NE(ReadFile(F("host.err")).find("cannot use the database " + F(c.file) + ": " + c.message_part),
              std::string::npos)
        << c.file << ": " << ReadFile(F("host.err"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(F(c.file).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(query, 0), 1) << c.file << ": the host added to a file that is not its own";
    sqlite3_finalize(query);
    sqlite3_close(db);
  }
}

TEST_F(HostEndToEnd, ADeliveryWithAnotherAmountIsKeptBesideTheStoredCall) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args =
      HostArgs(port, {"--path", "/calls&prefix=385", "--once", "--db", F("calls.db")});
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  // As if the first delivery had been cut before its amount.
  ASSERT_EQ(SqliteExecute(F("calls.db"), "UPDATE calls SET amount = 0 WHERE number = '911234567'"), "");
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("0 new, 2 already stored, 2 conflicting"), std::string::npos) << log;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(F("calls.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT number || '|' || called || '|' || start || '|' || duration_s || '|' || "
                               "stored_amount || '|' || delivered_amount FROM call_conflicts",
                               -1, &query, nullptr),
            SQLITE_OK);
  std::vector<std::string> conflicts;
  while (sqlite3_step(query) == SQLITE_ROW) conflicts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
  sqlite3_finalize(query);
  sqlite3_close(db);
  // Kept once, though the body holds it twice and two polls delivered it.
  EXPECT_EQ(conflicts, (std::vector<std::string>{"911234567|014567890|2024-02-29 13:45:30|307|0.0|12.5"}));
  EXPECT_EQ(DbRows(F("calls.db")).at(1), "911234567|014567890|2024-02-29 13:45:30|307|0.0");
}

// A database of schema version 1 beside its calls file: the host upgrades
// it at start (and says so), the calls it held count as stored, and the
// calls file goes on right after its mark.
TEST_F(HostEndToEnd, AVersionOneDatabaseIsUpgradedAndItsCallsFileGoesOnAfterTheMark) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  // Call 1 (not in the body) is in the calls file; call 2, the body's
  // first, was stored but not yet written to it.
  const std::string exported = std::string(kCsvHeader) + "2024-01-05 09:00:00,30,0955,014567890,2\r\n";
  WriteFile(F("calls.csv"), exported);
  ASSERT_EQ(SqliteExecute(F("calls.db"),
                          "CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, "
                          "called TEXT NOT NULL, amount REAL, PRIMARY KEY (number, called, start, duration_s));"
                          "CREATE TABLE calls_file_export (file TEXT PRIMARY KEY, last_rowid INTEGER NOT NULL, size "
                          "INTEGER NOT NULL);"
                          "CREATE TABLE call_conflicts (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT "
                          "NOT NULL, called TEXT NOT NULL, stored_amount REAL, delivered_amount REAL, delivered_at "
                          "TEXT NOT NULL);"
                          "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);"
                          "INSERT INTO calls VALUES ('2024-01-05 09:00:00', 30, '0955', '014567890', 2);"
                          "INSERT INTO calls VALUES ('2024-02-29 13:45:30', 307, '911234567', '014567890', 12.5);"
                          "INSERT INTO calls_file_export VALUES ('" + F("calls.csv") + "', 1, " +
                              std::to_string(exported.size()) + ");"),
            "");
  const std::vector<std::string> args = HostArgs(
      port, {"--path", "/calls&prefix=385", "--once", "--calls", F("calls.csv"), "--db", F("calls.db")});
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  const std::string upgraded = "kalvenor-host: the database " + F("calls.db") +
                               " was upgraded from schema version 1 to 2 (2 stored calls kept, with their numbers "
                               "and the calls files' export marks)";
  std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find(upgraded), std::string::npos) << log;
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: 8 lines received, 4 calls delivered, 3 invalid, 1 dropped, "
                     "2 new, 2 already stored, "),
            std::string::npos)
      << log;
  EXPECT_EQ(ReadFile(F("calls.csv")), exported + kExpectedStoredCsvRows);
  // Once: the next run finds version 2 and stores nothing again.
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  log = ReadFile(F("host.log"));
  EXPECT_EQ(log.find(upgraded), log.rfind(upgraded)) << log;
  EXPECT_NE(log.find("0 new, 4 already stored"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(F("calls.csv")), exported + kExpectedStoredCsvRows);
  EXPECT_EQ(DbRows(F("calls.db")).size(), 4U);
}

TEST_F(HostEndToEnd, ACallsFileWithRowsThatTheDatabaseDoesNotKnowIsRefused) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--path", "/calls&prefix=385", "--once", "--calls", F("calls.csv"), "--db",
                                    F("first.db")})),
            0)
      << ReadFile(F("host.err"));
  const std::string csv = ReadFile(F("calls.csv"));
  ASSERT_EQ(csv, std::string(kCsvHeader) + kExpectedStoredCsvRows);
  // A new database beside the old file: refused, the file as it was.
  EXPECT_EQ(RunHost(HostArgs(port, {"--path", "/calls&prefix=385", "--once", "--calls", F("calls.csv"), "--db",
                                    F("second.db")})),
            2);
  EXPECT_NE(ReadFile(F("host.err")).find("the calls file " + F("calls.csv") + " holds rows that the database " +
                                         F("second.db") + " has no record of"),
            std::string::npos)
      << ReadFile(F("host.err"));
  EXPECT_EQ(ReadFile(F("calls.csv")), csv);
  // A file with the header alone holds no row: taken.
  WriteFile(F("header.csv"), kCsvHeader);
  EXPECT_EQ(RunHost(HostArgs(port, {"--path", "/calls&prefix=385", "--once", "--calls", F("header.csv"), "--db",
                                    F("second.db")})),
            0)
      << ReadFile(F("host.err"));
  EXPECT_EQ(ReadFile(F("header.csv")), std::string(kCsvHeader) + kExpectedStoredCsvRows);
}

#if !KALVENOR_WITH_POSTGRES
// A host built without libpq (as for Windows) says so for a connection
// string and does not take it for a SQLite file name.
TEST_F(HostEndToEnd, WithoutPostgresAConnectionStringIsRefusedWithTheSetUpStatus) {
  const ClosedPort closed;
  EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", "host=" + F("pg") + " dbname=calls"})), 2);
  EXPECT_NE(ReadFile(F("host.err")).find("built without PostgreSQL"), std::string::npos) << ReadFile(F("host.err"));
  EXPECT_FALSE(std::filesystem::exists(F("host=" + F("pg") + " dbname=calls")));
}
#endif

}  // namespace
}  // namespace kalvenor::host
