// kalvenor-host stopped, killed or doubled: kill -9 in the middle of a long
// poll, a stop between the commit and the calls file, a second host on the
// same database, signals, a closed pipe and a cut row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/collector/stores/sqlite/call_store_sqlite.h"
#include "tests/host/e2e/fault_support.h"

namespace kalvenor::host {
namespace {

// The database and the file are both edited by hand between two runs with the same arguments. The
// second run has to reconcile them from the export mark the first run recorded, and the file must
// end up byte for byte as first plus the late row.
TEST_F(HostFaults, ARunStoppedBetweenItsCommitAndTheCallsFileLosesNoRowAndDoublesNone) {
  const int port = StartCalls(40);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args = HostArgs(port, {"--once", "--db", F("calls.db"), "--calls", F("calls.csv")});
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
  const std::string first = ReadFile(F("calls.csv"));
  // What a run killed at the worst moments leaves: a call committed to the
  // database but not yet in the calls file, and rows written to the file
  // whose mark was not yet recorded.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(F("calls.db").c_str(), &db), SQLITE_OK);
  // The row goes in behind the host's back, so the mark left by the first run does not cover it
  // and the next run still has to export it.
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO calls (start, duration_s, number, called, amount) "
                         "VALUES ('2026-12-23 10:00:00', 61, '0911', '0122', 1.5)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // This is the inserted row as the calls file writes it, line end included: 38 bytes, the number
  // the log message checked below has to give. Change the INSERT and this text together, or the
  // comparison of the whole file fails.
  const std::string late_row = "2026-12-23 10:00:00,61,0911,0122,1.5\r\n";
  WriteFile(F("calls.csv"), first + late_row);
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
  // Keeping the tail and exporting the database row as well would give the late call twice;
  // cutting the tail without exporting again would lose it. Comparing the whole content catches
  // both, and also any of the 40 calls written a second time.
  EXPECT_EQ(ReadFile(F("calls.csv")), first + late_row) << "the late call once, nothing else";
  EXPECT_NE(ReadFile(F("host.log")).find("kalvenor-host: the calls file " + F("calls.csv") + " held " +
                                         std::to_string(late_row.size()) + " bytes written after the last mark"),
            std::string::npos)
      << ReadFile(F("host.log")).substr(0, 1500);
}

TEST_F(HostFaults, ACallsFileOnAClosedPipeFailsThePollWithItsCause) {
  const int port = StartCalls(200);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  // Standard output is a pipe whose reading end is closed at once.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  // The host's output is given as a path, not as a descriptor, so the writing end has to stay open
  // here while that path is used; it is closed only after the wait.
  const std::string out = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
  auto host = std::make_unique<testing::Process>(kHost, HostArgs(port, {"--once", "--calls", "-"}),
                                                 testing::CleanEnvironment(), out, F("host.err"));
  const std::optional<int> status = host->Wait(milliseconds(30000));
  ::close(pipe_ends[1]);
  ASSERT_TRUE(status.has_value());
  // The header already fails: the host refuses to start, or the poll fails.
  const std::string said = ReadFile(F("host.err")) + ReadFile(F("host.log"));
  // A nonzero status alone proves little: a host killed by SIGPIPE would also end nonzero, as 128
  // + 13 = 141. The message checked next shows that it survived the failed write and named the
  // cause.
  EXPECT_NE(*status, 0) << said;
  EXPECT_NE(said.find("cannot write the calls file (standard output): Broken pipe"), std::string::npos) << said;
  EXPECT_EQ(said.find("wait for the next poll"), std::string::npos) << said;
}

TEST_F(HostFaults, ACallsFileOnAPipeThatWasClosedAfterTheHeaderSaysOncePerPollHowManyRowsAreLost) {
  const int port = StartCalls(5000);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  // Standard output is a pipe whose reader takes the header and goes, as
  // `kalvenor-host --calls - | head -n 1` does.
  const std::string fifo = F("calls.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Not inherited: the host must hold no reading end of its own.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto host = std::make_unique<testing::Process>(kHost, HostArgs(port, {"--polls", "2", "--calls", "-"}),
                                                 testing::CleanEnvironment(), fifo, F("host.err"));
  const std::string header = "start,duration_s,number,called,amount\r\n";
  std::string got;
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        char buffer[64];
        const ssize_t n = ::read(reader, buffer, std::min(sizeof buffer, header.size() - got.size()));
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        return got.size() == header.size();
      },
      milliseconds(10000)));
  ::close(reader);
  EXPECT_EQ(got, header);
  EXPECT_EQ(host->Wait(milliseconds(30000)), 1) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  // One failure per poll, with the poll's total (more rows than one write
  // takes, so that some fail as they are added and the rest at the poll's
  // end); the second poll came after the reader was gone and lost all its
  // rows.
  size_t failures = 0;
  for (size_t at = log.find("Broken pipe"); at != std::string::npos; at = log.find("Broken pipe", at + 1)) {
    const std::string line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
    if (line.find(": poll ") != std::string::npos) continue;  // the summary repeats the poll's failure
    ++failures;
    EXPECT_EQ(Count(line, "rows are lost"), 1U) << line;
  }
  EXPECT_EQ(failures, 2U) << log;
  EXPECT_NE(log.find("poll 2 failed: 5000 lines received, 5000 calls delivered, 0 invalid, 0 dropped, "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cannot write the calls file (standard output): Broken pipe; 5000 rows are lost\n"),
            std::string::npos)
      << log;
}

TEST_F(HostFaults, KillDuringAPollLosesNothingAndARerunStoresEveryCallOnce) {
  const std::set<std::string> keys = GeneratedKeys(3000, 5);
  // About 4 s of transfer: 3000 lines in pieces of 2000 bytes, 20 ms apart.
  const int port = StartCalls(3000, {"--chunk", "2000", "--delay-ms", "20"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args = HostArgs(port, {"--once", "--db", F("calls.db"), "--calls", F("calls.csv")});
  {
    auto host = StartHost(args);
    // Killed in the middle of the transfer: half the calls delivered (the
    // simulator numbers its lines from 100001), the poll not yet over.
    ASSERT_TRUE(testing::WaitForText(F("host.log"), "AOC|101500|", milliseconds(10000))) << ReadFile(F("host.log"));
    host->Signal(SIGKILL);
    ASSERT_EQ(host->Wait(milliseconds(5000)), 128 + SIGKILL);
    EXPECT_EQ(ReadFile(F("host.log")).find("kalvenor-host: poll 1 "), std::string::npos) << "the poll had ended";
  }
  EXPECT_TRUE(DbKeys(F("calls.db")).empty()) << "nothing of the cut poll was committed";
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  EXPECT_EQ(DbKeys(F("calls.db")), keys);
  std::vector<std::string> csv_keys;
  std::string problem;
  ASSERT_TRUE(ParseCsvKeys(ReadFile(F("calls.csv")), &csv_keys, &problem)) << problem;
  EXPECT_EQ(csv_keys.size(), keys.size());
  EXPECT_EQ(std::set<std::string>(csv_keys.begin(), csv_keys.end()), keys);
}

TEST_F(HostFaults, ACutLastRowOfTheCallsFileIsCutBackAndLogged) {
  const int port = StartCalls(50);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args = HostArgs(port, {"--once", "--calls", F("calls.csv")});
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
  // What a process killed in the middle of a write leaves behind.
  const std::string before = ReadFile(F("calls.csv"));
  // The row stops inside its third field and has no line end: 19 + 1 + 4 + 1 + 5 = 30 bytes, the
  // size the log message must name.
  WriteFile(F("calls.csv"), before + "2026-12-22 08:07:17,1109,12811");
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
  EXPECT_NE(ReadFile(F("host.log")).find("kalvenor-host: the calls file " + F("calls.csv") +
                                         " ended in a cut row of 30 bytes"),
            std::string::npos)
      << ReadFile(F("host.log")).substr(0, 2000);
  std::vector<std::string> keys;
  std::string problem;
  ASSERT_TRUE(ParseCsvKeys(ReadFile(F("calls.csv")), &keys, &problem)) << problem;
  // Without --db nothing remembers earlier calls, so each run writes all 50 it received: 50 + 50 =
  // 100. The cut row adds none.
  EXPECT_EQ(keys.size(), 100U);
  EXPECT_EQ(ReadFile(F("calls.csv")).substr(0, before.size()), before);
}

// The stalled simulator keeps the first host inside its poll, so it still holds the lock when the
// second one starts. The first host's output goes to files of its own, which leaves host.err to
// the refusal.
TEST_F(HostFaults, ASecondHostOnTheSameDatabaseIsRefusedUntilTheFirstIsGone) {
  const int port = StartSim({"--stall"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto first = std::make_unique<testing::Process>(kHost, HostArgs(port, {"--db", F("calls.db")}),
                                                  testing::CleanEnvironment(), F("first.out"), F("first.err"));
  ASSERT_TRUE(testing::WaitForText(F("host.log"), kalvenor::testing::kSending, milliseconds(10000)));
  const std::vector<std::string> second = {"--server", "127.0.0.1", "--port", std::to_string(port),
                                           "--once", "--db", F("calls.db")};
  // Status 2 stands for a failed set-up, unlike the 1 of a failed poll: the second host must give
  // up before it polls.
  EXPECT_EQ(RunHost(second), 2);
  EXPECT_NE(ReadFile(F("host.err")).find("kalvenor-host: the database " + F("calls.db") +
                                         " is in use: another kalvenor-host (process " +
                                         std::to_string(first->pid()) + ") holds the lock file " + F("calls.db") +
                                         ".lock; only one host may poll into one database"),
            std::string::npos)
      << ReadFile(F("host.err"));
  // The lock dies with its process, also after kill -9.
  first->Signal(SIGKILL);
  ASSERT_TRUE(first->Wait(milliseconds(5000)).has_value());
  // The third host needs its own log: host.log already holds the sending line of the first, and
  // waiting for it there would succeed at once. Reaching that line shows that the third got past
  // the lock.
  auto third = StartHost({"--server", "127.0.0.1", "--port", std::to_string(port), "--db", F("calls.db"),
                          "--interval", "0", "--log", F("third.log")});
  EXPECT_TRUE(testing::WaitForText(F("third.log"), kalvenor::testing::kSending, milliseconds(10000)))
      << ReadFile(F("host.err"));
  third->Signal(SIGTERM);
  EXPECT_EQ(third->Wait(milliseconds(5000)), 0);
}

TEST_F(HostFaults, AStopSignalDuringALongPollExitsZeroAfterTheDriverReturned) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    const int port = StartCalls(3000, {"--chunk", "2000", "--delay-ms", "20"});
    ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
    // The second round would otherwise find the first round's text in the log and send its signal
    // before its own host had received anything.
    std::remove(F("host.log").c_str());
    auto host = StartHost(HostArgs(port, {"--db", F("calls.db")}));
    ASSERT_TRUE(testing::WaitForText(F("host.log"), std::string(kalvenor::testing::kValidHead) + "Broj", milliseconds(10000)));
    host->Signal(signal_number);
    EXPECT_EQ(host->Wait(milliseconds(5000)), 0) << "signal " << signal_number;
    const std::string log = ReadFile(F("host.log"));
    const size_t stopped = log.find("kalvenor-host: poll 1 stopped: ");
    EXPECT_NE(stopped, std::string::npos) << "signal " << signal_number << "\n" << log.substr(log.size() - 2000);
    // The poll's summary has to be logged before the driver's unloading message, so the stop lets
    // the poll finish in order.
    EXPECT_LT(stopped, log.find(" " + kalvenor::testing::Utf8(kalvenor::testing::kUnloading) + "\n")) << "signal " << signal_number;
    // The calls delivered before the stop are committed.
    EXPECT_FALSE(DbKeys(F("calls.db")).empty()) << "signal " << signal_number;
  }
}

TEST_F(HostFaults, HupReopensTheLogForRotationAndTheHostGoesOn) {
  const int port = StartCalls(5);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto host = StartHost(HostArgs(port, {"--interval", "1", "--calls", F("calls.csv"), "--trace", F("trace.bin")}));
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 1 succeeded", milliseconds(10000)));
  // A rename does not disturb open descriptors: until the signal the host goes on writing into the
  // .1 files. The new names therefore appear only once it has reopened them, which is why the
  // renames come first.
  for (const char* name : {"host.log", "calls.csv", "trace.bin"}) {
    ASSERT_EQ(std::rename(F(name).c_str(), F(std::string(name) + ".1").c_str()), 0) << name;
  }
  host->Signal(SIGHUP);
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: SIGHUP: reopened the log file " + F("host.log") +
                                                      ", the trace file " + F("trace.bin") + ", the calls file " +
                                                      F("calls.csv") + "\n",
                                   milliseconds(5000)))
      << ReadFile(F("host.log")) << ReadFile(F("host.err"));
  // The line of poll 1 went away with host.log.1, so this text can only come from a poll that
  // ended after the reopening.
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "succeeded", milliseconds(10000))) << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(milliseconds(5000)), 0);
  EXPECT_NE(ReadFile(F("host.log")).find(" " + kalvenor::testing::Utf8(kalvenor::testing::kUnloading) + "\n"), std::string::npos);
  EXPECT_EQ(ReadFile(F("host.log.1")).find("SIGHUP"), std::string::npos);
  // The new calls file starts with its header and holds the later polls.
  EXPECT_EQ(ReadFile(F("calls.csv")).rfind("start,duration_s,number,called,amount\r\n", 0), 0U);
  EXPECT_NE(ReadFile(F("trace.bin")).find("GET /"), std::string::npos);
}

TEST_F(HostFaults, TheUrlThatTheSimulatorPrintsCanBePasted) {
  const int port = StartCalls(10, {"--prefix", "385"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::string out = ReadFile(F("sim.out"));
  // The first line the simulator prints is its URL, ending in a slash; the second run below relies
  // on that when it appends the path without one.
  const std::string url = out.substr(0, out.find('\n'));
  ASSERT_EQ(RunHost({"--server", url, "--path", "/calls&prefix=385", "--once", "--interval", "0", "--tick-ms",
                     "10", "--log", F("host.log")}),
            0)
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find(" http://127.0.0.1:" + std::to_string(port) + "/calls\n"), std::string::npos) << log;
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: 10 lines received, 10 calls delivered"), std::string::npos);
  EXPECT_NE(log.find(", HTTP 200\n"), std::string::npos) << log;
  // The whole URL with its path.
  ASSERT_EQ(RunHost({"--server", url + "calls&prefix=385", "--once", "--interval", "0", "--log", F("path.log")}), 0);
  // This run has a log of its own, so the address found here cannot be the one logged by the run
  // with --path. Both forms must lead to the same address, with the prefix part left out of it.
  EXPECT_NE(ReadFile(F("path.log")).find(" http://127.0.0.1:" + std::to_string(port) + "/calls\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kalvenor::host
