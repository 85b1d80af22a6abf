// kalvenor-host against the simulator on file systems that fail, as an
// operator meets them: a full one (a small tmpfs) and a read-only one (a
// read-only bind mount). Mounting needs root, or a user and mount namespace
// (SKIP_UNLESS_ROOT); without either the tests are skipped with a message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/collector/stores/sqlite/call_store_sqlite.h"
#include "tests/host/e2e/fault_support.h"

namespace kalvenor::host {
namespace {

// Drives the real host program against file systems that run out of room or refuse writes, and
// judges it from outside by its exit status, its log, its standard error and the files it leaves.
// The full-disk tests share one path: mount a small tmpfs, start the simulator, run the host to
// its end, then read what it wrote. Three of them make room afterwards and run the host again, to
// show that no call or message is blocked for good. The read-only test needs no simulator, because
// the host has to stop before it polls. Status 1 means a failed poll, 2 a refused start.
TEST_F(HostFaults, AFullDiskFailsEveryPollWithItsCauseAndALaterPollStoresTheCalls) {
  // This has to stay first: for an ordinary user the macro runs the whole test again in a
  // namespace and returns, so nothing below it may have been set up yet in this process.
  SKIP_UNLESS_ROOT();
  std::string why;
  // The object has to live to the end of the test, as its destructor detaches the file system
  // together with the files on it.
  auto disk = Mount::Tmpfs(F("disk"), "256k", &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  const std::string db = F("disk") + "/calls.db";
  // The 5 matches the --seed that StartCalls passes, so these are the keys of the calls the
  // simulator serves.
  const std::set<std::string> keys = GeneratedKeys(4000, 5);
  const int port = StartCalls(4000);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  {
    // The database is created while the disk still has room, and the block closes it before the
    // host opens the same file.
    SqliteCallStore store;
    std::string error;
    ASSERT_TRUE(store.Open(db, &error)) << error;
  }
  // Room for the host to start (its check that the file can be written
  // journals one page of 16 KiB), not for 4000 calls.
  Fill(F("disk"), 64 * 1024);

  // A failed poll does not end the run: all three polls take place and the exit status tells of
  // the failures.
  EXPECT_EQ(RunHost(HostArgs(port, {"--polls", "3", "--db", db})), 1) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  for (const char* poll : {"1", "2", "3"}) {
    // Everything was received and delivered, yet nothing is new or already stored. A batch stored
    // in part would show in "new", or as "already stored" in the next poll.
    const size_t summary = log.find(std::string("kalvenor-host: poll ") + poll + " failed: 4000 lines received, " +
                                    "4000 calls delivered, 0 invalid, 0 dropped, 0 new, 0 already stored, ");
    ASSERT_NE(summary, std::string::npos) << "poll " << poll << "\n" << log.substr(log.size() - 3000);
    // Cut to the one line, so that the cause has to stand in the summary itself and not merely
    // somewhere in the log.
    const std::string line = log.substr(summary, log.find('\n', summary) - summary);
    EXPECT_NE(line.find("not stored"), std::string::npos) << line;
    EXPECT_NE(line.find("database or disk is full"), std::string::npos) << line;
    EXPECT_NE(line.find(db), std::string::npos) << line;
  }
  // SQLite may roll back by itself when the disk is full. An explicit rollback after that fails
  // with this text, which must not replace the first error.
  EXPECT_EQ(log.find("no transaction is active"), std::string::npos) << "a rollback hid the cause";
  EXPECT_TRUE(DbKeys(db).empty());

  // With room again, the calls that the server sends again are stored, once.
  ASSERT_TRUE(disk->Resize("64m"));
  // The filler file is still there; the room comes from the larger limit alone. The first run
  // logged no success, so the "succeeded" lines sought below can only come from this run.
  ASSERT_EQ(RunHost(HostArgs(port, {"--polls", "2", "--db", db})), 0) << ReadFile(F("host.err"));
  EXPECT_EQ(DbKeys(db), keys);
  const std::string again = ReadFile(F("host.log"));
  // The number of new calls is the size of the set and not a plain 4000, since calls with equal
  // keys count once there.
  EXPECT_NE(again.find("poll 1 succeeded: 4000 lines received, 4000 calls delivered, 0 invalid, 0 dropped, " +
                       std::to_string(keys.size()) + " new, "),
            std::string::npos)
      << again.substr(again.size() - 2000);
  EXPECT_NE(again.find("poll 2 succeeded: 4000 lines received, 4000 calls delivered, 0 invalid, 0 dropped, 0 new, "),
            std::string::npos);
}

// Without a database the calls file is the only place for the calls. No filler is used: the rows
// of 3000 calls outgrow 128k by themselves, so the write fails part of the way through.
TEST_F(HostFaults, ACallsFileOnAFullDiskFailsThePollsAndStaysWhole) {
  SKIP_UNLESS_ROOT();
  std::string why;
  auto disk = Mount::Tmpfs(F("disk"), "128k", &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  const std::string csv = F("disk") + "/calls.csv";
  const int port = StartCalls(3000);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  EXPECT_EQ(RunHost(HostArgs(port, {"--polls", "2", "--calls", csv})), 1) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  const std::string cause = "cannot write the calls file " + csv + ": No space left on device";
  EXPECT_NE(log.find("kalvenor-host: poll 1 failed: 3000 lines received"), std::string::npos) << log.substr(0, 3000);
  EXPECT_NE(log.find("kalvenor-host: poll 2 failed: 3000 lines received"), std::string::npos);
  // Starting at "HTTP 200" and ending at the line break ties each match to the end of a summary:
  // the download was good and the file was the only cause. Two matches mean one for each poll.
  EXPECT_EQ(Count(log, ", HTTP 200; " + cause + "; its rows wait for the next poll\n"), 2U)
      << "the cause in both summaries";
  std::vector<std::string> keys;
  std::string problem;
  // A row cut off in the middle by the full disk would fail to parse here.
  EXPECT_TRUE(ParseCsvKeys(ReadFile(csv), &keys, &problem)) << problem;
  // Guards the check above, which a file without rows could pass as well.
  EXPECT_FALSE(keys.empty());
}

// The database lies outside the small disk and takes every call, while the calls file cannot. The
// poll still counts as failed, and the database becomes the source for the rows that are owed.
TEST_F(HostFaults, BesideADatabaseTheCallsThatAFullDiskKeptOutOfTheCallsFileComeLater) {
  SKIP_UNLESS_ROOT();
  std::string why;
  auto disk = Mount::Tmpfs(F("disk"), "96k", &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  const std::string csv = F("disk") + "/calls.csv";
  const std::set<std::string> keys = GeneratedKeys(3000, 5);
  const int port = StartCalls(3000);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args = HostArgs(port, {"--once", "--db", F("calls.db"), "--calls", csv});
  EXPECT_EQ(RunHost(args), 1) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find(", HTTP 200; cannot write the calls file " + csv +
                     ": No space left on device; the calls are written again from the database at the next poll\n"),
            std::string::npos)
      << log.substr(log.size() - 1500);
  // Only the header is left, unlike in the test without a database, where rows that fitted stay.
  EXPECT_EQ(ReadFile(csv), "start,duration_s,number,called,amount\r\n") << "the failed write was cut back whole";
  EXPECT_EQ(DbKeys(F("calls.db")), keys);
  // With room again, the next run writes every stored call, once.
  ASSERT_TRUE(disk->Resize("8m"));
  // The calls are in the database already, so none is new to this run; the rows have to come from
  // what was stored before.
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
  std::vector<std::string> csv_keys;
  std::string problem;
  ASSERT_TRUE(ParseCsvKeys(ReadFile(csv), &csv_keys, &problem)) << problem;
  // The sizes are compared before the sets, because a row written twice would vanish in a set.
  EXPECT_EQ(csv_keys.size(), keys.size());
  EXPECT_EQ(std::set<std::string>(csv_keys.begin(), csv_keys.end()), keys);
}

// The log of 2000 calls outgrows 64k during the poll. The calls themselves arrive, but lost
// messages are enough to fail it, and standard error has to carry both the cause and the summary.
TEST_F(HostFaults, ALogOnAFullDiskIsReportedOnStandardErrorAndFailsThePoll) {
  SKIP_UNLESS_ROOT();
  std::string why;
  auto disk = Mount::Tmpfs(F("disk"), "64k", &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  const std::string log = F("disk") + "/host.log";
  const int port = StartCalls(2000);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  EXPECT_EQ(RunHost(HostArgs(port, {"--once", "--log", log})), 1);
  const std::string err = ReadFile(F("host.err"));
  EXPECT_NE(err.find("kalvenor-host: cannot write the log file " + log + ": No space left on device\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" kalvenor-host: poll 1 failed: 2000 lines received"), std::string::npos) << err;
  EXPECT_NE(err.find("messages not written)"), std::string::npos) << err;
}

// A full file system may heal by itself: a log and a trace on one that is
// already full at start are no set-up error (2) but fail the poll (1), and
// the same run with room succeeds.
TEST_F(HostFaults, ALogAndATraceOnAFileSystemFullAtStartFailThePollNotTheStart) {
  SKIP_UNLESS_ROOT();
  std::string why;
  auto disk = Mount::Tmpfs(F("disk"), "64k", &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  // With nothing kept free, a tmpfs still lets an empty file be created, so opening the log and
  // the trace works and the first write fails.
  Fill(F("disk"), 0);
  const std::string log = F("disk") + "/host.log";
  const std::string trace = F("disk") + "/trace.bin";
  // Five calls are few, so that the failure comes from the disk being full beforehand and not from
  // the amount written.
  const int port = StartCalls(5);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args = HostArgs(port, {"--once", "--trace", trace, "--log", log});
  EXPECT_EQ(RunHost(args), 1) << ReadFile(F("host.err"));
  const std::string err = ReadFile(F("host.err"));
  EXPECT_NE(err.find("kalvenor-host: cannot write the log file " + log + ": No space left on device"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("cannot write the trace file " + trace + ": No space left on device"), std::string::npos)
      << err;
  EXPECT_NE(err.find(" kalvenor-host: poll 1 failed: 5 lines received"), std::string::npos) << err;

  // This is the file that Fill wrote; removing it frees the room without a remount, and the same
  // arguments then have to succeed.
  ASSERT_EQ(::unlink((F("disk") + "/filler").c_str()), 0);
  EXPECT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
  EXPECT_NE(ReadFile(log).find("kalvenor-host: poll 1 succeeded: 5 lines received"), std::string::npos)
      << ReadFile(log);
}

TEST_F(HostFaults, FilesOnAReadOnlyFileSystemAreRefusedAtStart) {
  SKIP_UNLESS_ROOT();
  ::mkdir(F("files").c_str(), 0700);
  // The files are made through the writable folder before the bind mount, so that they exist when
  // seen read-only.
  for (const char* name : {"calls.db", "calls.csv", "host.log", "trace.bin"}) WriteFile(F("files/") + name, "");
  {
    // A real database, so that the read-only one is opened as one.
    SqliteCallStore store;
    std::string error;
    // The empty placeholder goes first, so that Open creates the database from nothing.
    std::remove(F("files/calls.db").c_str());
    ASSERT_TRUE(store.Open(F("files/calls.db"), &error)) << error;
  }
  std::string why;
  auto read_only = Mount::ReadOnlyBind(F("files"), F("ro"), &why);
  if (read_only == nullptr) GTEST_SKIP() << why;
  const std::string ro = F("ro");
  struct Case {
    std::vector<std::string> args;
    std::string message_part;
  };
  // The lock file beside the database is what fails first, hence its name in the first message.
  // For a database that does not exist only the start of the message is fixed.
  const Case cases[] = {
      {{"--db", ro + "/calls.db"}, "cannot open the database " + ro + "/calls.db: cannot open the lock file " + ro +
                                       "/calls.db.lock: Read-only file system"},
      {{"--db", ro + "/new.db"}, "cannot open the database " + ro + "/new.db: "},
      {{"--calls", ro + "/calls.csv"}, "cannot open the calls file " + ro + "/calls.csv: Read-only file system"},
      {{"--log", ro + "/host.log"}, "cannot open the log file " + ro + "/host.log: Read-only file system"},
      {{"--trace", ro + "/trace.bin"}, "cannot open the trace file " + ro + "/trace.bin: Read-only file system"},
  };
  // The database itself, were its lock file elsewhere.
  SqliteCallStore store;
  std::string error;
  // Opening the store directly takes no lock file, so the error is that of the database file, and
  // it is compared whole.
  EXPECT_FALSE(store.Open(ro + "/calls.db", &error));
  EXPECT_EQ(error, "cannot open the database " + ro + "/calls.db: Read-only file system");
  // Nobody listens on this port. A host that missed the refusal would go on to poll and end with
  // 1, which the check for 2 tells apart.
  const ClosedPort closed;
  for (const Case& c : cases) {
    // These arguments name no file, so the one added from the case is the only one that can stop
    // the start.
    std::vector<std::string> args = {"--server", "127.0.0.1", "--port", std::to_string(closed.port()), "--once"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunHost(args), 2) << c.message_part;
    EXPECT_NE(ReadFile(F("host.err")).find(c.message_part), std::string::npos)
        << c.message_part << " in: " << ReadFile(F("host.err"));
  }
}

}  // namespace
}  // namespace kalvenor::host
