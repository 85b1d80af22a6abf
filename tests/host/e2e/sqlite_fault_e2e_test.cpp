// kalvenor-host's SQLite file meeting what an operator's machine does to it:
// a journal deleted after a host was killed, a file emptied or its tables
// dropped while the host runs, another process holding the file, and a
// file system that is full at start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "host/reference/system/files.h"
#include "tests/host/e2e/fault_support.h"
#include "tests/host/support/sqlite_execute.h"

namespace kalvenor::host {
namespace {

int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// SQLite's integrity check of a file, as the operator runs it by hand: "ok",
// its first finding, or the error that kept it from running.
std::string IntegrityCheck(const std::string& path) {
  std::string error;
  const std::vector<std::string> rows = SqliteTexts(path, "PRAGMA integrity_check(1)", &error);
  return rows.empty() ? error : rows[0];
}

// The names in a file's schema (none for an empty file).
std::vector<std::string> TableNames(const std::string& path) {
  return SqliteTexts(path, "SELECT name FROM sqlite_master");
}

// The poll's own time from its summary line ("..., 5.11 s, HTTP 200"), or -1.
double PollSeconds(const std::string& log, const std::string& poll) {
  const std::regex summary("kalvenor-host: poll " + poll + " [a-z]+: [^\n]*, ([0-9]+\\.[0-9]+) s, HTTP");
  std::smatch match;
  return std::regex_search(log, match, summary) ? std::stod(match[1].str()) : -1.0;
}

// A file system for the test, or the reason it cannot be had: a skip, but
// a failure under CI=true, where every test must run.
#define MOUNT_OR_SKIP(mount, why)                     \
  if ((mount) == nullptr) {                           \
    const char* ci = std::getenv("CI");               \
    if (ci != nullptr && std::string(ci) == "true") { \
      FAIL() << (why);                                \
    }                                                 \
    GTEST_SKIP() << (why);                            \
  }

// The damage a power cut or kill -9 leaves once the journal that would have
// rolled it back is gone: the next start checks the file, refuses it and
// writes nothing into it.
TEST_F(HostFaults, AFileWhoseHotJournalWasDeletedIsFoundDamagedAtStartAndLeftAsItWas) {
  const int first = StartCalls(20000);
  ASSERT_GT(first, 0) << ReadFile(F("sim.err"));
  const std::string db = F("calls.db");
  ASSERT_EQ(RunHost(HostArgs(first, {"--once", "--db", db})), 0) << ReadFile(F("host.err"));
  const int64_t committed = FileSize(db);
  // A long poll of other calls, whose keys fall between the stored ones:
  // its transaction changes the stored pages, and what does not fit in the
  // page cache goes to the file behind the journal.
  auto big = std::make_unique<testing::Process>(
      kSim,
      std::vector<std::string>{"--port", "0", "--calls", "400000", "--seed", "2", "--invalid-share", "0",
                               "--dropped-share", "0", "--chunk", "65536", "--delay-ms", "5"},
      testing::CleanEnvironment(), F("big.out"), F("big.err"));
  ASSERT_TRUE(testing::WaitForText(F("big.out"), "\n", milliseconds(10000))) << ReadFile(F("big.err"));
  const int big_port =
      kalvenor::testing::PortOfUrl(ReadFile(F("big.out")).substr(0, ReadFile(F("big.out")).find('\n')));
  ASSERT_GT(big_port, 0);
  {
    auto host = StartHost(HostArgs(big_port, {"--once", "--db", db}));
    ASSERT_TRUE(testing::WaitUntil([&] { return PathExists(db + "-journal") && FileSize(db) > committed + (4 << 20); },
                                   milliseconds(20000)))
        << ReadFile(F("host.log")).substr(0, 2000);
    host->Signal(SIGKILL);
    ASSERT_EQ(host->Wait(milliseconds(5000)), 128 + SIGKILL);
  }
  ASSERT_EQ(::unlink((db + "-journal").c_str()), 0);
  ASSERT_NE(IntegrityCheck(db), "ok") << "the cut transaction's pages stand in the file";
  const std::string damaged = ReadFile(db);
  const size_t polls_before = Count(ReadFile(F("host.log")), "kalvenor-host: poll 1 ");

  EXPECT_EQ(RunHost(HostArgs(first, {"--once", "--db", db})), 2);
  const std::string err = ReadFile(F("host.err"));
  EXPECT_NE(err.find("kalvenor-host: the database " + db + " is damaged (SQLite's integrity check: "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("restore it from a copy (see \"Recovering after a crash\" in docs/operations.md)"),
            std::string::npos)
      << err;
  EXPECT_EQ(Count(ReadFile(F("host.log")), "kalvenor-host: poll 1 "), polls_before) << "a poll ran";
  EXPECT_TRUE(ReadFile(db) == damaged) << "the refused file was written";
}

// Emptied in place (truncate -s 0) or its tables dropped while the host runs:
// the poll fails, the run ends with exit status 1, and neither that run nor
// the next start writes a schema into the file.
TEST_F(HostFaults, AFileEmptiedWhileTheHostRunsEndsTheRunAndIsRefusedAtTheNextStart) {
  struct Case {
    const char* what;
    bool truncate;
    const char* found;    // what the run says of it
    const char* refusal;  // what the next start says
  };
  const Case cases[] = {
      {"truncated", true, " was emptied while the host ran; ending; a restart refuses it until it is restored",
       " is an empty file: kalvenor-host makes a new database only where no file stands"},
      {"tables dropped", false, " was emptied (its calls table is gone) while the host ran; ending",
       " was kalvenor-host's but holds no calls table any more (it was emptied)"},
  };
  const int port = StartCalls(500);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = F(std::string(c.truncate ? "truncated" : "dropped") + ".db");
    std::remove(F("host.log").c_str());
    auto host = StartHost(HostArgs(port, {"--polls", "5", "--interval", "1", "--db", db}));
    ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 1 succeeded", milliseconds(20000)))
        << ReadFile(F("host.err"));
    if (c.truncate) {
      ASSERT_EQ(::truncate(db.c_str(), 0), 0);
    } else {
      ASSERT_EQ(SqliteExecute(db,
                              "DROP TABLE calls; DROP TABLE calls_file_export; DROP TABLE call_conflicts;"
                              "DROP TABLE schema_version;"),
                "");
    }
    ASSERT_EQ(host->Wait(milliseconds(30000)), 1) << ReadFile(F("host.log"));
    const std::string log = ReadFile(F("host.log"));
    EXPECT_NE(log.find("kalvenor-host: poll 2 failed: "), std::string::npos) << log;
    EXPECT_NE(log.find("kalvenor-host: the database " + db + c.found), std::string::npos) << log;
    EXPECT_NE(log.find("exit status 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("poll 3 "), std::string::npos) << log;
    const int64_t size = FileSize(db);
    const std::vector<std::string> tables = TableNames(db);
    if (c.truncate) {
      EXPECT_EQ(size, 0) << "the ending run wrote into the emptied file";
    }
    EXPECT_TRUE(tables.empty()) << tables.size() << " tables";

    EXPECT_EQ(RunHost(HostArgs(port, {"--once", "--db", db})), 2);
    const std::string err = ReadFile(F("host.err"));
    EXPECT_NE(err.find("kalvenor-host: the database " + db + c.refusal), std::string::npos) << err;
    EXPECT_NE(err.find("restore it from a copy"), std::string::npos) << err;
    EXPECT_EQ(FileSize(db), size) << "the start wrote into the file";
    EXPECT_TRUE(TableNames(db).empty()) << "the start made tables";
  }
}

// Another program holding BEGIN EXCLUSIVE through a whole poll: the poll's
// waits for it (the store's, then the calls file's read-back) share one
// bound of 5 s instead of adding up, so the watchdog's 60 s are not neared.
TEST_F(HostFaults, AnotherProcessHoldingTheDatabaseFailsThePollWithinOneWait) {
  const int port = StartCalls(2000);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::string db = F("calls.db");
  auto host = StartHost(HostArgs(port, {"--polls", "2", "--interval", "2", "--db", db, "--calls", F("calls.csv")}));
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 1 succeeded", milliseconds(20000)))
      << ReadFile(F("host.err"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::optional<int> status = host->Wait(milliseconds(40000));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_EQ(status, 1) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("cannot store the calls in the database " + db + ": database is locked"), std::string::npos)
      << log;
  EXPECT_NE(
      log.find("cannot read the stored calls from the database " + db + " for the calls file: database is locked"),
      std::string::npos)
      << log;
  // Two waits of 5 s each would make it 10 s or more; one bound makes it
  // 5 s and the transfer (the margin is for a slow, loaded machine).
  const double seconds = PollSeconds(log, "2");
  EXPECT_GE(seconds, 4.9) << log;
  EXPECT_LT(seconds, 9.5) << log;
}

// A full file system is a fault that heals (exit status 1, which systemd
// restarts), also when it stops the start: the database's tables, or a new
// calls file's header, cannot be written. The start leaves no file behind
// (an empty database would be refused as emptied), and with room the same
// command stores the calls.
TEST_F(HostFaults, AFileSystemFullAtStartIsAFaultThatHeals) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* option;
    const char* name;
    long room;  // bytes left free: 48 KiB, as an operator met it, hold no database
    const char* cause;
  };
  const Case cases[] = {
      {"--db", "calls.db", 48 * 1024, "kalvenor-host: cannot prepare the database %s: database or disk is full"},
      {"--calls", "calls.csv", 0, "kalvenor-host: cannot write the calls file %s: No space left on device"},
  };
  const int port = StartCalls(300);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::string why;
    const std::string folder = F(std::string("disk-") + (c.option + 2));
    auto disk = Mount::Tmpfs(folder, "256k", &why);
    MOUNT_OR_SKIP(disk, why);
    Fill(folder, c.room);
    const std::string file = folder + "/" + c.name;
    const std::vector<std::string> args = HostArgs(port, {"--once", c.option, file});
    EXPECT_EQ(RunHost(args), 1);
    std::string cause = c.cause;
    cause.replace(cause.find("%s"), 2, file);
    EXPECT_NE(ReadFile(F("host.err")).find(cause), std::string::npos) << ReadFile(F("host.err"));
    for (const char* suffix : {"", "-journal", ".lock"}) {
      EXPECT_FALSE(PathExists(file + suffix)) << file + suffix << " stayed behind";
    }

    ASSERT_EQ(::unlink((folder + "/filler").c_str()), 0);
    ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
    EXPECT_NE(ReadFile(F("host.log")).find("kalvenor-host: poll 1 succeeded: 300 lines received"), std::string::npos);
    EXPECT_TRUE(PathExists(file));
  }
}

}  // namespace
}  // namespace kalvenor::host
