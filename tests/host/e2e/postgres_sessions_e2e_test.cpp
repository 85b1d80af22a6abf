// Sessions of kalvenor-host that heal without a person: a primary stopped
// and its hot standby promoted (both in the connection string, with
// target_session_attrs=read-write; a host that starts meanwhile waits for
// the promotion), and a database whose sessions were made
// read-only by default and then given back; and a poll held up by a
// person's lock, which its summary names.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/host/e2e/postgres_fixture.h"

namespace kalvenor::host {
namespace {

TEST_F(HostPostgres, APrimaryStoppedDuringAPollAndItsStandbyPromotedTheHostStoresEveryCallOnceOnTheNewPrimary) {
  PgServer standby;
  std::string why;
  ASSERT_TRUE(standby.StartStandbyOf(pg_, &why)) << why;
  ASSERT_EQ(standby.Rows("postgres", "SELECT pg_is_in_recovery()"), (Texts{"t"}));
  const std::string both = "host=" + pg_.folder() + "," + standby.folder() +
                           " port=5432,5432 user=postgres dbname=calls target_session_attrs=read-write";
  const std::set<std::string> keys = GeneratedKeys(3000, 31);
  // About 100 pieces 60 ms apart: a poll of six seconds, within which the
  // primary is stopped.
  const int port = StartSimNamed("sim", 3000, 31, {"--chunk", "4096", "--delay-ms", "60"});
  ASSERT_GT(port, 0);
  auto host = StartNamedHost("host", port, {"--interval", "1", "--db", both});
  ASSERT_TRUE(testing::WaitForText(F("host.log"), kalvenor::testing::kPacketHead, milliseconds(20000)))
      << ReadFile(F("host.log"));
  ASSERT_TRUE(pg_.Stop());
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "poll 1 failed", milliseconds(30000))) << ReadFile(F("host.log"));
  // A host that starts meanwhile finds no host of the string that takes
  // writes, and waits for one.
  auto late = StartNamedHost("late", port, {"--once", "--db", both});
  ASSERT_TRUE(testing::WaitForText(F("late.log"), "session is read-only; trying again in ", milliseconds(30000)))
      << ReadFile(F("late.log"));
  // What a failover manager does: the standby takes over.
  ASSERT_TRUE(standby.Promote());
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "succeeded: 3000 lines received, 3000 calls delivered, 0 invalid, 0 "
                                                  "dropped, 0 new, 3000 already stored, 3000 stored from the spool",
                                   milliseconds(60000)))
      << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(milliseconds(30000)), 0);
  EXPECT_EQ(late->Wait(milliseconds(60000)), 0) << ReadFile(F("late.log"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("); connected again"), std::string::npos) << log;
  const std::vector<std::string> rows = standby.Rows(
      "calls", "SELECT number, called, start, duration_s FROM calls WHERE aoc_server = '" + Server(port) + "'");
  EXPECT_EQ(rows.size(), keys.size());
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), keys);
}

TEST_F(HostPostgres, ASessionMadeReadOnlyByTheDatabasesDefaultIsMadeAnewOnceTheDefaultIsReset) {
  {
    PostgresCallStore tables;
    std::string error;
    ASSERT_TRUE(tables.Open(Db(), "another", &error)) << error;
  }
  // New sessions of the database cannot write; the host's start only reads.
  ASSERT_EQ(pg_.Execute("postgres", "ALTER DATABASE calls SET default_transaction_read_only = on"), "");
  const std::set<std::string> keys = GeneratedKeys(3000, 32);
  const int port = StartSimNamed("sim", 3000, 32);
  ASSERT_GT(port, 0);
  auto host = StartNamedHost("host", port, {"--interval", "1"});
  // The session is made anew once (a line of its own), and the poll fails
  // on the read-only one: the summary comes last.
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "poll 1 failed", milliseconds(30000))) << ReadFile(F("host.log"));
  EXPECT_NE(ReadFile(F("host.log")).find("in a read-only transaction"), std::string::npos) << ReadFile(F("host.log"));
  ASSERT_EQ(pg_.Execute("postgres", "ALTER DATABASE calls RESET default_transaction_read_only"), "");
  // The failed poll's calls wait in the spool, and go first once the
  // database takes them.
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "0 new, 3000 already stored, 3000 stored from the spool",
                                   milliseconds(60000)))
      << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(milliseconds(30000)), 0);
  EXPECT_NE(ReadFile(F("host.log")).find("); connected again"), std::string::npos) << ReadFile(F("host.log"));
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(StoredKeys(Server(port)), keys);
}

TEST_F(HostPostgres, APollStalledByAnExclusiveLockNamesItsHolderAndTheNextPollStoresEveryCallOnce) {
  {
    PostgresCallStore tables;
    std::string error;
    ASSERT_TRUE(tables.Open(Db(), "another", &error)) << error;
  }
  const std::set<std::string> keys = GeneratedKeys(6000, 33);
  // The first batch of 5,000 calls goes about three seconds into the poll.
  const int port = StartSimNamed("sim", 6000, 33, {"--chunk", "4096", "--delay-ms", "10"});
  ASSERT_GT(port, 0);
  auto host = StartNamedHost("host", port, {"--interval", "1", "--db", Db() + " options='-c statement_timeout=2s'"});
  ASSERT_TRUE(testing::WaitForText(F("host.log"), kalvenor::testing::kPacketHead, milliseconds(20000)))
      << ReadFile(F("host.log"));
  PGconn* dba = PQconnectdb((Db() + " application_name=dba-maintenance").c_str());
  ASSERT_EQ(PQstatus(dba), CONNECTION_OK) << PQerrorMessage(dba);
  PGresult* locked = PQexec(dba, "BEGIN; LOCK TABLE calls IN ACCESS EXCLUSIVE MODE");
  ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQresultErrorMessage(locked);
  PQclear(locked);
  const std::string cause = "canceling statement due to statement timeout (the tables are locked against writes: "
                            "held by process " + std::to_string(PQbackendPID(dba)) +
                            " (user postgres, application \"dba-maintenance\", idle in transaction since ";
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "poll 1 failed", milliseconds(60000))) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  const std::string summary = log.substr(log.find("poll 1 failed"));
  EXPECT_NE(summary.find(cause), std::string::npos) << summary;
  EXPECT_NE(summary.find("holding calls (AccessExclusiveLock)))"), std::string::npos) << summary;
  locked = PQexec(dba, "COMMIT");
  EXPECT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK);
  PQclear(locked);
  PQfinish(dba);
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "succeeded: 6000 lines received", milliseconds(60000)))
      << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  EXPECT_EQ(host->Wait(milliseconds(30000)), 0);
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(StoredKeys(Server(port)), keys);
}

}  // namespace
}  // namespace kalvenor::host
