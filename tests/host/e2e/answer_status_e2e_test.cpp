// kalvenor-host against a server whose answer is not 2xx: a redirect with a
// body of valid lines (which the driver parses and delivers), a 404 and a
// 500 (which libcurl fails before their bodies). Every such poll fails for
// the host, in its summary, its exit status and its metrics, and nothing of
// the body reaches the database or the calls file; the driver's own
// messages stay as they are.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "host/collector/metrics/metrics_file.h"
#include "tests/host/e2e/e2e_fixture.h"
#include "tests/host/e2e/served_body.h"

namespace kalvenor::host {
namespace {

// The number of times text holds what.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

TEST_F(HostEndToEnd, AnAnswerOtherThan2xxFailsThePollAndNothingOfItsBodyIsStoredOrWritten) {
  WriteFile(F("body.txt"), Body());
  struct Case {
    std::string status;
    std::string location;  // empty: none sent
    bool body_parsed;      // the driver delivers the body's calls (a redirect), or libcurl fails first
  };
  const Case cases[] = {
      {"301", "/v2/calls", true},
      {"302", "", true},
      {"404", "", false},
      {"500", "", false},
  };
  for (const Case& c : cases) {
    const std::string name = "http-" + c.status;
    std::vector<std::string> sim_args = {"--body", F("body.txt"), "--status", c.status};
    if (!c.location.empty()) sim_args.insert(sim_args.end(), {"--location", c.location});
    const int port = StartSim(sim_args);
    ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
    const std::string db = F(name + ".db");
    const std::string csv = F(name + ".csv");
    const std::string metrics = F(name + ".prom");
    const std::string log_path = F(name + ".log");
    EXPECT_EQ(RunHost(HostArgs(port, {"--polls", "2", "--db", db, "--calls", csv, "--metrics", metrics, "--log",
                                      log_path})),
              1)
        << ReadFile(F("host.err"));
    const std::string log = ReadFile(log_path);
    const std::string tail = ", HTTP " + c.status + "; an answer other than 2xx fails the poll";
    // The body's four valid calls (one of them twice) were delivered by the
    // driver, and taken by no sink.
    const std::string counts = c.body_parsed ? "8 lines received, 4 calls delivered, 3 invalid, 1 dropped, "
                                             : "0 lines received, 0 calls delivered, 0 invalid, 0 dropped, ";
    for (const char* poll : {"1", "2"}) {
      const size_t summary = log.find(std::string("kalvenor-host: poll ") + poll + " failed: " + counts +
                                      "0 new, 0 already stored, ");
      ASSERT_NE(summary, std::string::npos) << c.status << "\n" << log;
      const size_t end = log.find('\n', summary);
      const std::string line = log.substr(summary, end - summary);
      EXPECT_NE(line.find(tail + (c.body_parsed ? ": its 4 calls are not stored or written" : "")),
                std::string::npos)
          << line;
    }
    EXPECT_NE(log.find("kalvenor-host: stopped after 2 polls, as many as asked for (2 failed); exit status 1"),
              std::string::npos)
        << log;
    EXPECT_TRUE(DbRows(db).empty()) << c.status;
    EXPECT_EQ(ReadFile(csv), kCsvHeader) << c.status;
    // The driver's own messages: a redirect's body is received and parsed,
    // and the transfer ends as a success; from 400 on libcurl fails it (22).
    const std::string done = " " + std::string(kalvenor::testing::kDone) + "\n";
    const std::string packet = " " + std::string(kalvenor::testing::kPacketHead);
    if (c.body_parsed) {
      EXPECT_EQ(Count(log, done), 2U) << log;
      EXPECT_EQ(Count(log, packet), 16U) << log;
    } else {
      EXPECT_EQ(Count(log, done), 0U) << log;
      EXPECT_EQ(Count(log, packet), 0U) << log;
      EXPECT_EQ(Count(log, std::string(kalvenor::testing::kCauseHead) + "22) "), 2U) << log;
    }
    // The figures: two failed polls, no success time.
    const std::string x = "{exchange=\"http://127.0.0.1:" + std::to_string(port) + "/\"";
    const std::string figures = ReadFile(metrics);
    EXPECT_NE(figures.find("\nkalvenor_polls_total" + x + ",result=\"failed\"} 2\n"), std::string::npos) << figures;
    EXPECT_NE(figures.find("\nkalvenor_polls_total" + x + ",result=\"succeeded\"} 0\n"), std::string::npos)
        << figures;
    EXPECT_NE(figures.find("\nkalvenor_last_success_time_seconds" + x + "} 0\n"), std::string::npos) << figures;
    EXPECT_NE(figures.find("\nkalvenor_last_poll_http_status" + x + "} " + c.status + "\n"), std::string::npos)
        << figures;
  }
  // A 2xx answer into the last case's files: taken whole, and the success
  // time moves.
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const int64_t before = std::time(nullptr);
  EXPECT_EQ(RunHost(HostArgs(port, {"--once", "--path", "/calls&prefix=385", "--db", F("http-500.db"), "--calls",
                                    F("http-500.csv"), "--metrics", F("http-500.prom")})),
            0)
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  EXPECT_EQ(DbRows(F("http-500.db")), kExpectedDbRows);
  EXPECT_EQ(ReadFile(F("http-500.csv")), std::string(kCsvHeader) + kExpectedStoredCsvRows);
  EXPECT_GE(ReadLastSuccessTime(ReadFile(F("http-500.prom"))), before) << ReadFile(F("http-500.prom"));
}

}  // namespace
}  // namespace kalvenor::host
