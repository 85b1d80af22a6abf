// kalvenor-host against the simulator with real faults, as an operator meets
// them: a full file system (a small tmpfs), a read-only one (a read-only
// bind mount), kill -9 in the middle of a long poll, a second host on the
// same database, and signals. Mounting needs root, or a user and mount
// namespace (SKIP_UNLESS_ROOT); without either those tests are skipped with
// a message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/e2e/e2e_fixture.h"
#include "host/stores/sqlite/call_store_sqlite.h"
#include "simulator/call_generator.h"

namespace kalvenor::host {
namespace {

// A file system mounted on a folder for the life of the object.
class Mount {
 public:
  // A tmpfs of the given size, e.g. "96k".
  static std::unique_ptr<Mount> Tmpfs(const std::string& folder, const std::string& size, std::string* why) {
    ::mkdir(folder.c_str(), 0700);
    const std::string data = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, data.c_str()) != 0) {
      *why = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
      return nullptr;
    }
    return std::unique_ptr<Mount>(new Mount(folder));
  }
  // source seen read-only at folder.
  static std::unique_ptr<Mount> ReadOnlyBind(const std::string& source, const std::string& folder,
                                             std::string* why) {
    ::mkdir(folder.c_str(), 0700);
    if (::mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      *why = "cannot bind " + source + ": " + std::strerror(errno);
      return nullptr;
    }
    std::unique_ptr<Mount> mount(new Mount(folder));
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      *why = "cannot make " + folder + " read-only: " + std::strerror(errno);
      return nullptr;
    }
    return mount;
  }
  // Gives a tmpfs another size (frees room, as an operator would).
  bool Resize(const std::string& size) {
    const std::string data = "size=" + size;
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, data.c_str()) == 0;
  }
  ~Mount() { ::umount2(folder_.c_str(), MNT_DETACH); }

 private:
  explicit Mount(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

// Mounting needs root. An ordinary user gets the same where the kernel lets
// him make a user and mount namespace of his own (unshare -rm): the test is
// run again in one, by this same program with a filter for it alone, and
// is root there; its mounts are the namespace's and end with it. Where
// neither is possible the test is skipped, with the reason.
void RunInAUserNamespace() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const std::string out = ::testing::TempDir() + "kalvenor-userns-" + std::to_string(::getpid()) + ".out";
  const std::string unshare = "/usr/bin/unshare";
  {
    testing::Process probe(unshare, {"-rm", "true"}, testing::CleanEnvironment(), out, out);
    const std::optional<int> status = probe.Wait(std::chrono::milliseconds(30000));
    if (!probe.started() || status != 0) {
      const std::string said = ReadFile(out);
      std::remove(out.c_str());
      GTEST_SKIP() << "needs root, or a user and mount namespace (unshare -rm), to mount a small or "
                      "read-only file system: "
                   << (said.empty() ? "unshare -rm failed" : said);
    }
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  testing::Process child(unshare, {"-rm", self, "--gtest_filter=" + name}, testing::CleanEnvironment(), out, out);
  ASSERT_TRUE(child.started()) << unshare;
  // The test's own limits bound it; this one only keeps a hang from lasting.
  const std::optional<int> status = child.Wait(std::chrono::milliseconds(80000));
  const std::string output = ReadFile(out);
  std::remove(out.c_str());
  ASSERT_TRUE(status.has_value()) << name << " in the namespace did not end:\n" << output;
  EXPECT_EQ(*status, 0) << output;
  EXPECT_NE(output.find("[       OK ] " + name), std::string::npos) << name << " did not pass there:\n" << output;
}

// Runs the rest of the test here as root, or the whole test again in a user
// and mount namespace (and returns), or skips it.
#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) {  \
    RunInAUserNamespace(); \
    return;                \
  }

// Fills a file system up to about keep bytes of free room.
void Fill(const std::string& folder, long keep) {
  std::string block(4096, 'x');
  const std::string path = folder + "/filler";
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::setvbuf(out, nullptr, _IONBF, 0);
  while (std::fwrite(block.data(), 1, block.size(), out) == block.size()) {
  }
  std::fclose(out);
  // Give back the room asked for.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && info.st_size > keep) ::truncate(path.c_str(), info.st_size - keep);
}

std::set<std::string> DbKeys(const std::string& path) {
  std::set<std::string> keys;
  for (const std::string& row : DbRows(path)) keys.insert(row.substr(0, row.rfind('|')));
  return keys;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class HostFaults : public HostEndToEnd {
 protected:
  // The simulator with calls valid lines, optionally slow.
  int StartCalls(int calls, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--calls",         std::to_string(calls), "--seed", "5", "--invalid-share",
                                     "0",               "--dropped-share",     "0"};
    args.insert(args.end(), more.begin(), more.end());
    return StartSim(args);
  }
};

TEST_F(HostFaults, AFullDiskFailsEveryPollWithItsCauseAndALaterPollStoresTheCalls) {
  SKIP_UNLESS_ROOT();
  std::string why;
  auto disk = Mount::Tmpfs(F("disk"), "256k", &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  const std::string db = F("disk") + "/calls.db";
  const std::set<std::string> keys = GeneratedKeys(4000, 5);
  const int port = StartCalls(4000);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  {
    SqliteCallStore store;
    std::string error;
    ASSERT_TRUE(store.Open(db, &error)) << error;
  }
  // Room for the host to start (its check that the file can be written
  // journals one page of 16 KiB), not for 4000 calls.
  Fill(F("disk"), 64 * 1024);

  EXPECT_EQ(RunHost(HostArgs(port, {"--polls", "3", "--db", db})), 1) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  for (const char* poll : {"1", "2", "3"}) {
    const size_t summary = log.find(std::string("kalvenor-host: poll ") + poll + " failed: 4000 lines received, " +
                                    "4000 calls delivered, 0 invalid, 0 dropped, 0 new, 0 already stored, ");
    ASSERT_NE(summary, std::string::npos) << "poll " << poll << "\n" << log.substr(log.size() - 3000);
    const std::string line = log.substr(summary, log.find('\n', summary) - summary);
    EXPECT_NE(line.find("not stored"), std::string::npos) << line;
    EXPECT_NE(line.find("database or disk is full"), std::string::npos) << line;
    EXPECT_NE(line.find(db), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("no transaction is active"), std::string::npos) << "a rollback hid the cause";
  EXPECT_TRUE(DbKeys(db).empty());

  // With room again, the calls that the server sends again are stored, once.
  ASSERT_TRUE(disk->Resize("64m"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--polls", "2", "--db", db})), 0) << ReadFile(F("host.err"));
  EXPECT_EQ(DbKeys(db), keys);
  const std::string again = ReadFile(F("host.log"));
  EXPECT_NE(again.find("poll 1 succeeded: 4000 lines received, 4000 calls delivered, 0 invalid, 0 dropped, " +
                       std::to_string(keys.size()) + " new, "),
            std::string::npos)
      << again.substr(again.size() - 2000);
  EXPECT_NE(again.find("poll 2 succeeded: 4000 lines received, 4000 calls delivered, 0 invalid, 0 dropped, 0 new, "),
            std::string::npos);
}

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
  EXPECT_EQ(Count(log, ", HTTP 200; " + cause + "; its rows wait for the next poll\n"), 2U)
      << "the cause in both summaries";
  std::vector<std::string> keys;
  std::string problem;
  EXPECT_TRUE(ParseCsvKeys(ReadFile(csv), &keys, &problem)) << problem;
  EXPECT_FALSE(keys.empty());
}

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
  EXPECT_EQ(ReadFile(csv), "start,duration_s,number,called,amount\r\n") << "the failed write was cut back whole";
  EXPECT_EQ(DbKeys(F("calls.db")), keys);
  // With room again, the next run writes every stored call, once.
  ASSERT_TRUE(disk->Resize("8m"));
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
  std::vector<std::string> csv_keys;
  std::string problem;
  ASSERT_TRUE(ParseCsvKeys(ReadFile(csv), &csv_keys, &problem)) << problem;
  EXPECT_EQ(csv_keys.size(), keys.size());
  EXPECT_EQ(std::set<std::string>(csv_keys.begin(), csv_keys.end()), keys);
}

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
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO calls (start, duration_s, number, called, amount) "
                         "VALUES ('2026-12-23 10:00:00', 61, '0911', '0122', 1.5)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string late_row = "2026-12-23 10:00:00,61,0911,0122,1.5\r\n";
  WriteFile(F("calls.csv"), first + late_row);
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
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
  const std::string out = "/proc/self/fd/" + std::to_string(pipe_ends[1]);
  auto host = std::make_unique<testing::Process>(kHost, HostArgs(port, {"--once", "--calls", "-"}),
                                                 testing::CleanEnvironment(), out, F("host.err"));
  const std::optional<int> status = host->Wait(milliseconds(30000));
  ::close(pipe_ends[1]);
  ASSERT_TRUE(status.has_value());
  // The header already fails: the host refuses to start, or the poll fails.
  const std::string said = ReadFile(F("host.err")) + ReadFile(F("host.log"));
  EXPECT_NE(*status, 0) << said;
  EXPECT_NE(said.find("cannot write the calls file (standard output): Broken pipe"), std::string::npos) << said;
  EXPECT_EQ(said.find("wait for the next poll"), std::string::npos) << said;
}

TEST_F(HostFaults, ALogOnAFullDiskIsReportedOnStandardErrorAndFailsThePoll) {
  SKIP_UNLESS_ROOT();
  std::string why;
  auto disk = Mount::Tmpfs(F("disk"), "64k", &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  const std::string log = F("disk") + "/host.log";
  const int port = StartCalls(2000);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  std::vector<std::string> args = HostArgs(port, {"--once"});
  args[args.size() - 2] = log;  // --log
  EXPECT_EQ(RunHost(args), 1);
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
  Fill(F("disk"), 0);
  const std::string log = F("disk") + "/host.log";
  const std::string trace = F("disk") + "/trace.bin";
  const int port = StartCalls(5);
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  std::vector<std::string> args = HostArgs(port, {"--once", "--trace", trace});
  args[args.size() - 4] = log;  // --log
  EXPECT_EQ(RunHost(args), 1) << ReadFile(F("host.err"));
  const std::string err = ReadFile(F("host.err"));
  EXPECT_NE(err.find("kalvenor-host: cannot write the log file " + log + ": No space left on device"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("cannot write the trace file " + trace + ": No space left on device"), std::string::npos)
      << err;
  EXPECT_NE(err.find(" kalvenor-host: poll 1 failed: 5 lines received"), std::string::npos) << err;

  ASSERT_EQ(::unlink((F("disk") + "/filler").c_str()), 0);
  EXPECT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
  EXPECT_NE(ReadFile(log).find("kalvenor-host: poll 1 succeeded: 5 lines received"), std::string::npos)
      << ReadFile(log);
}

TEST_F(HostFaults, FilesOnAReadOnlyFileSystemAreRefusedAtStart) {
  SKIP_UNLESS_ROOT();
  ::mkdir(F("files").c_str(), 0700);
  for (const char* name : {"calls.db", "calls.csv", "host.log", "trace.bin"}) WriteFile(F("files/") + name, "");
  {
    // A real database, so that the read-only one is opened as one.
    SqliteCallStore store;
    std::string error;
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
  EXPECT_FALSE(store.Open(ro + "/calls.db", &error));
  EXPECT_EQ(error, "cannot open the database " + ro + "/calls.db: Read-only file system");
  const ClosedPort closed;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--server", "127.0.0.1", "--port", std::to_string(closed.port()), "--once"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunHost(args), 2) << c.message_part;
    EXPECT_NE(ReadFile(F("host.err")).find(c.message_part), std::string::npos)
        << c.message_part << " in: " << ReadFile(F("host.err"));
  }
}

TEST_F(HostFaults, KillDuringAPollLosesNothingAndARerunStoresEveryCallOnce) {
  const std::set<std::string> keys = GeneratedKeys(3000, 5);
  // About 4 s of transfer: 3000 lines in pieces of 2000 bytes, 20 ms apart.
  const int port = StartCalls(3000, {"--chunk", "2000", "--delay-ms", "20"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args = HostArgs(port, {"--once", "--db", F("calls.db"), "--calls", F("calls.csv")});
  {
    auto host = StartHost(args);
    ASSERT_TRUE(testing::WaitForText(F("host.log"), std::string(kalvenor::testing::kValidHead) + "Broj", milliseconds(10000)));
    std::this_thread::sleep_for(milliseconds(800));
    host->Signal(SIGKILL);
    ASSERT_EQ(host->Wait(milliseconds(5000)), 128 + SIGKILL);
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
  WriteFile(F("calls.csv"), before + "2026-12-22 08:07:17,1109,12811");
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err"));
  EXPECT_NE(ReadFile(F("host.log")).find("kalvenor-host: the calls file " + F("calls.csv") +
                                         " ended in a cut row of 30 bytes"),
            std::string::npos)
      << ReadFile(F("host.log")).substr(0, 2000);
  std::vector<std::string> keys;
  std::string problem;
  ASSERT_TRUE(ParseCsvKeys(ReadFile(F("calls.csv")), &keys, &problem)) << problem;
  EXPECT_EQ(keys.size(), 100U);
  EXPECT_EQ(ReadFile(F("calls.csv")).substr(0, before.size()), before);
}

TEST_F(HostFaults, ASecondHostOnTheSameDatabaseIsRefusedUntilTheFirstIsGone) {
  const int port = StartSim({"--stall"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  auto first = std::make_unique<testing::Process>(kHost, HostArgs(port, {"--db", F("calls.db")}),
                                                  testing::CleanEnvironment(), F("first.out"), F("first.err"));
  ASSERT_TRUE(testing::WaitForText(F("host.log"), kalvenor::testing::kSending, milliseconds(10000)));
  const std::vector<std::string> second = {"--server", "127.0.0.1", "--port", std::to_string(port),
                                           "--once", "--db", F("calls.db")};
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
    std::remove(F("host.log").c_str());
    auto host = StartHost(HostArgs(port, {"--db", F("calls.db")}));
    ASSERT_TRUE(testing::WaitForText(F("host.log"), std::string(kalvenor::testing::kValidHead) + "Broj", milliseconds(10000)));
    host->Signal(signal_number);
    EXPECT_EQ(host->Wait(milliseconds(5000)), 0) << "signal " << signal_number;
    const std::string log = ReadFile(F("host.log"));
    const size_t stopped = log.find("kalvenor-host: poll 1 stopped: ");
    EXPECT_NE(stopped, std::string::npos) << "signal " << signal_number << "\n" << log.substr(log.size() - 2000);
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
  for (const char* name : {"host.log", "calls.csv", "trace.bin"}) {
    ASSERT_EQ(std::rename(F(name).c_str(), F(std::string(name) + ".1").c_str()), 0) << name;
  }
  host->Signal(SIGHUP);
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: SIGHUP: reopened the log file " + F("host.log") +
                                                      ", the trace file " + F("trace.bin") + ", the calls file " +
                                                      F("calls.csv") + "\n",
                                   milliseconds(5000)))
      << ReadFile(F("host.log")) << ReadFile(F("host.err"));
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
  EXPECT_NE(ReadFile(F("path.log")).find(" http://127.0.0.1:" + std::to_string(port) + "/calls\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kalvenor::host
