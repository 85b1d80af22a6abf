// kalvenor-host while its SQLite database is locked by another program
// (BEGIN EXCLUSIVE, so that it can neither write nor read): the calls of
// those polls wait in the spool, and once the database is free they are
// stored first, each once and in order, and reach the calls file after
// their commit; a restart keeps them, a full spool fails the poll, and a
// last record cut short is dropped at the next start.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/collector/stores/spool/spool_record.h"
#include "host/collector/stores/sqlite/call_store_sqlite.h"
#include "tests/host/e2e/e2e_fixture.h"
#if KALVENOR_WITH_POSTGRES
#include "tests/host/e2e/postgres_fixture.h"
#endif

namespace kalvenor::host {
namespace {

using kalvenor::testing::ChildServer;
using kalvenor::testing::Head;
using kalvenor::testing::SendAll;

// Call i: its own number and start, a minute long.
std::string CallLine(int i) {
  char start[32];
  char end[32];
  std::snprintf(start, sizeof start, "2024-05-01 %02d:%02d:00", 8 + i / 60, i % 60);
  std::snprintf(end, sizeof end, "2024-05-01 %02d:%02d:00", 8 + (i + 1) / 60, (i + 1) % 60);
  return Line(start, end, "014567890", "09" + std::to_string(10000 + i), "false", "60", "1,00");
}

// The key as DbKeysInOrder and ParseCsvKeys give it (the driver reads the
// duration field in minutes).
std::string CallKey(int i) {
  char start[32];
  std::snprintf(start, sizeof start, "2024-05-01 %02d:%02d:00", 8 + i / 60, i % 60);
  return "09" + std::to_string(10000 + i) + "|014567890|" + start + "|3600";
}

std::string Body(int first, int end, int again = 0) {
  std::string body;
  for (int i = first; i < end; ++i) body += CallLine(i) + "\r\n";
  for (int i = 0; i < again; ++i) body += CallLine(i) + "\r\n";
  return body;
}

std::vector<std::string> Keys(int first, int end) {
  std::vector<std::string> keys;
  for (int i = first; i < end; ++i) keys.push_back(CallKey(i));
  return keys;
}

// The stored calls in the order they were stored.
std::vector<std::string> DbKeysInOrder(const std::string& path) {
  return SqliteRows(path, "SELECT number || '|' || called || '|' || start || '|' || duration_s FROM calls ORDER BY rowid");
}

// The server: 250 calls in its first answer, 250 others and 10 of the
// first again in its second, 10 more in every later one. The first waits
// until the test has made the database unusable (the file given), after
// the host has started and asked (the file asked).
std::unique_ptr<ChildServer> ServeAnOutage(const std::string& asked, const std::string& down) {
  return std::make_unique<ChildServer>(
      [asked, down](int socket, int connection) {
        std::string body;
        if (connection == 0) {
          WriteFile(asked, "");
          testing::WaitUntil([&] { return std::filesystem::exists(down); }, milliseconds(30000));
          body = Body(0, 250);
        } else {
          body = connection == 1 ? Body(250, 500, 10) : Body(500, 510);
        }
        SendAll(socket, Head(body.size()) + body);
      },
      50, 120);
}

// The summary line of poll n in the log.
std::string Summary(const std::string& log, int n) {
  const size_t at = log.find("kalvenor-host: poll " + std::to_string(n) + " ");
  return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

std::vector<std::string> CsvKeys(const std::string& path) {
  std::vector<std::string> keys;
  std::string problem;
  EXPECT_TRUE(ParseCsvKeys(ReadFile(path), &keys, &problem)) << problem;
  return keys;
}

// Another program's exclusive transaction on the database.
class DbLock {
 public:
  bool Take(const std::string& path) {
    return sqlite3_open(path.c_str(), &db_) == SQLITE_OK &&
           sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  void Release() {
    if (db_ != nullptr) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  ~DbLock() { Release(); }

 private:
  sqlite3* db_ = nullptr;
};

class HostSpool : public HostEndToEnd {
 protected:
  void SetUp() override {
    SqliteCallStore store;
    std::string error;
    ASSERT_TRUE(store.Open(F("calls.db"), &error)) << error;
  }

  std::unique_ptr<ChildServer> Serve() { return ServeAnOutage(F("asked"), F("locked")); }

  // Locks the database once the host asks for its first poll.
  bool LockAtTheFirstPoll(DbLock* lock) {
    if (!testing::WaitUntil([&] { return std::filesystem::exists(F("asked")); }, milliseconds(30000))) return false;
    if (!lock->Take(F("calls.db"))) return false;
    WriteFile(F("locked"), "");
    return true;
  }

  std::vector<std::string> CsvKeys() { return host::CsvKeys(F("calls.csv")); }

  // A run of the host that ends by itself while the database is locked
  // from its first poll on; its exit status, -1 when the lock failed.
  int RunLocked(const std::vector<std::string>& more) {
    auto host = StartHost(Args(more));
    DbLock lock;
    if (!LockAtTheFirstPoll(&lock)) return -1;
    return host->Wait(milliseconds(60000)).value_or(-1);
  }

  std::vector<std::string> Args(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--db", F("calls.db"), "--calls", F("calls.csv")};
    args.insert(args.end(), more.begin(), more.end());
    return HostArgs(port_, args);
  }

  int port_ = 0;
};

TEST_F(HostSpool, CallsOfAnOutageAreStoredOnceInOrderWhenTheDatabaseIsBack) {
  auto server = Serve();
  port_ = server->port();
  auto host = StartHost(Args({}));
  DbLock lock;
  ASSERT_TRUE(LockAtTheFirstPoll(&lock));
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 2 failed", milliseconds(60000)))
      << ReadFile(F("host.log"));
  lock.Release();
  ASSERT_TRUE(testing::WaitForText(F("host.log"), " stored from the spool, ", milliseconds(60000)))
      << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  ASSERT_TRUE(host->Wait(milliseconds(30000)).has_value());

  const std::string log = ReadFile(F("host.log"));
  const std::string spool = F("calls.db.spool");
  const std::string first = Summary(log, 1);
  EXPECT_NE(first.find(" failed: 250 lines received, 250 calls delivered, 0 invalid, 0 dropped, 0 new, 0 already "
                       "stored, 250 spooled, 250 waiting in the spool since "),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("; cannot store the calls in the database " + F("calls.db") +
                       ": database is locked; they are kept in the spool " + spool + " until the database takes them"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("not stored"), std::string::npos) << first;
  const std::string second = Summary(log, 2);
  EXPECT_NE(second.find(" failed: 260 lines received, 260 calls delivered, 0 invalid, 0 dropped, 0 new, 0 already "
                        "stored, 250 spooled, 10 already in the spool, 500 waiting in the spool since "),
            std::string::npos)
      << second;
  // The spool's calls first, then the poll's, each once; the calls file
  // holds them as the database does.
  std::vector<std::string> expected = Keys(0, 510);
  EXPECT_EQ(DbKeysInOrder(F("calls.db")), expected);
  EXPECT_EQ(CsvKeys(), expected);
  EXPECT_EQ(ReadFile(spool), kSpoolHeader);
  const size_t back = log.find(" stored from the spool, ");
  const std::string healed = log.substr(log.rfind('\n', back) + 1, log.find('\n', back) - log.rfind('\n', back) - 1);
  EXPECT_NE(healed.find(" succeeded: "), std::string::npos) << healed;
  EXPECT_NE(healed.find("500 stored from the spool"), std::string::npos) << healed;
  EXPECT_EQ(healed.find("waiting in the spool"), std::string::npos) << healed;
}

TEST_F(HostSpool, ARestartDuringTheOutageKeepsTheSpoolAndStoresItFirst) {
  auto server = Serve();
  port_ = server->port();
  ASSERT_EQ(RunLocked({"--polls", "2"}), 1) << ReadFile(F("host.err"));
  EXPECT_TRUE(DbKeysInOrder(F("calls.db")).empty());
  std::filesystem::rename(F("host.log"), F("first.log"));
  EXPECT_EQ(RunHost(Args({"--polls", "1"})), 0) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("kalvenor-host: the spool " + F("calls.db.spool") + " holds 500 calls since "),
            std::string::npos)
      << log;
  EXPECT_NE(Summary(log, 1).find(" succeeded: 10 lines received, 10 calls delivered, 0 invalid, 0 dropped, 10 new, "
                                 "0 already stored, 500 stored from the spool, "),
            std::string::npos)
      << log;
  const std::vector<std::string> expected = Keys(0, 510);
  EXPECT_EQ(DbKeysInOrder(F("calls.db")), expected);
  EXPECT_EQ(CsvKeys(), expected);
}

TEST_F(HostSpool, AFullSpoolFailsThePollWithItsOwnMessage) {
  auto server = Serve();
  port_ = server->port();
  ASSERT_EQ(RunLocked({"--polls", "1", "--spool-limit", "100"}), 1) << ReadFile(F("host.err"));
  const std::string first = Summary(ReadFile(F("host.log")), 1);
  EXPECT_NE(first.find(" 100 spooled, 100 waiting in the spool since "), std::string::npos) << first;
  EXPECT_NE(first.find(", 150 not stored, "), std::string::npos) << first;
  EXPECT_NE(first.find("; the spool " + F("calls.db.spool") + " is full (100 calls): 150 calls are not stored; "),
            std::string::npos)
      << first;
  // The next run stores the hundred first; the calls that found the spool
  // full are lost, since this server does not send them again.
  EXPECT_EQ(RunHost(Args({"--polls", "1", "--spool-limit", "100"})), 0) << ReadFile(F("host.err"));
  std::vector<std::string> expected = Keys(0, 100);
  for (const std::string& key : Keys(250, 500)) expected.push_back(key);
  EXPECT_EQ(DbKeysInOrder(F("calls.db")), expected);
  EXPECT_EQ(CsvKeys(), expected);
}

TEST_F(HostSpool, ASpoolWhoseLastRecordWasCutShortLosesOnlyThatRecord) {
  auto server = Serve();
  port_ = server->port();
  ASSERT_EQ(RunLocked({"--polls", "1"}), 1) << ReadFile(F("host.err"));
  // A write that a kill -9 cut off: the front of one more record.
  const std::string spool = F("calls.db.spool");
  std::string record;
  AppendSpoolRecord(SpooledCall{CallRow{"2024-05-01 07:00:00", 60, "0999", "01", 1.0}, 1}, &record);
  WriteFile(spool, ReadFile(spool) + record.substr(0, record.size() / 2));
  EXPECT_EQ(RunHost(Args({"--polls", "1"})), 0) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("kalvenor-host: the spool " + spool + " ended in a record cut short (" +
                     std::to_string(record.size() / 2) + " bytes), which was dropped"),
            std::string::npos)
      << log;
  std::vector<std::string> expected = Keys(0, 500);
  EXPECT_EQ(DbKeysInOrder(F("calls.db")), expected);
  EXPECT_EQ(CsvKeys(), expected);
}

TEST_F(HostSpool, AFileThatIsNoSpoolIsRefusedAtStart) {
  auto server = Serve();
  port_ = server->port();
  WriteFile(F("calls.db.spool"), "number,called\r\n");
  EXPECT_EQ(RunHost(Args({"--polls", "1"})), 2);
  EXPECT_NE(ReadFile(F("host.err")).find("kalvenor-host: the spool " + F("calls.db.spool") +
                                         " is not a spool of kalvenor-host; move it away to start with an empty "
                                         "spool"),
            std::string::npos)
      << ReadFile(F("host.err"));
  EXPECT_EQ(ReadFile(F("calls.db.spool")), "number,called\r\n");
}

#if KALVENOR_WITH_POSTGRES
// The PostgreSQL server stopped (fast, as an operator's restart) before the
// first answer, and started again once two polls failed.
TEST_F(WithPostgres, CallsOfAPostgresOutageWaitInTheSpoolAndAreStoredOnceInOrder) {
  auto server = ServeAnOutage(F("asked"), F("stopped"));
  const std::string spool = F("pg.spool");
  auto host = StartHost(HostArgs(server->port(), {"--db", Db(), "--spool", spool, "--calls", F("calls.csv")}));
  ASSERT_TRUE(testing::WaitUntil([&] { return std::filesystem::exists(F("asked")); }, milliseconds(30000)))
      << ReadFile(F("host.log"));
  ASSERT_TRUE(pg_.Stop());
  WriteFile(F("stopped"), "");
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 2 failed", milliseconds(60000)))
      << ReadFile(F("host.log"));
  ASSERT_TRUE(pg_.StartAgain());
  ASSERT_TRUE(testing::WaitForText(F("host.log"), " stored from the spool, ", milliseconds(60000)))
      << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  ASSERT_TRUE(host->Wait(milliseconds(30000)).has_value());
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(Summary(log, 1).find(" 250 spooled, 250 waiting in the spool since "), std::string::npos) << log;
  EXPECT_NE(Summary(log, 2).find(" 250 spooled, 10 already in the spool, 500 waiting in the spool since "),
            std::string::npos)
      << log;
  const std::vector<std::string> expected = Keys(0, 510);
  std::vector<std::string> stored;
  for (const std::string& row :
       pg_.Rows("calls", "SELECT number || '|' || called || '|' || to_char(start, 'YYYY-MM-DD HH24:MI:SS') || '|' || "
                         "duration_s FROM calls ORDER BY id")) {
    stored.push_back(row);
  }
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(CsvKeys(F("calls.csv")), expected);
  EXPECT_EQ(ReadFile(spool), kSpoolHeader);
}
#endif

}  // namespace
}  // namespace kalvenor::host
