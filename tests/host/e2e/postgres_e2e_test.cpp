// kalvenor-host storing into PostgreSQL: many hosts and servers into one
// database, a server stopped or restarted, one exchange written five ways,
// rows of earlier hosts, no transaction open across the transfer, a database
// that comes up late, and a frozen backend.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/host/e2e/postgres_fixture.h"

namespace kalvenor::host {
namespace {

// Both polls run in one host process on the same served calls, so the second shows that a repeated
// delivery changes nothing. The table and the calls file are then checked against the same
// expected keys, and a last run meets a row changed behind the host's back.
TEST_F(HostPostgres, TwoPollsStoreEveryCallOnceAndTheCallsFileHoldsEachOnce) {
  // The pair 500 and 5 must stay the same as the one given to StartSimNamed, since the expected
  // keys are generated apart from the server's delivery.
  const std::set<std::string> keys = GeneratedKeys(500, 5);
  const int port = StartSimNamed("sim", 500, 5);
  ASSERT_GT(port, 0);
  ASSERT_EQ(RunHost(HostArgs(port, {"--polls", "2", "--db", Db(), "--calls", F("calls.csv")})), 0)
      << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("poll 1 succeeded: 500 lines received, 500 calls delivered, 0 invalid, 0 dropped, 500 new, 0 "
                     "already stored"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("poll 2 succeeded: 500 lines received, 500 calls delivered, 0 invalid, 0 dropped, 0 new, 500 "
                     "already stored"),
            std::string::npos)
      << log;
  // The row count is compared as well as the keys, because the set built below would hide a row
  // stored twice.
  EXPECT_EQ(StoredRows(), keys.size());
  std::set<std::string> stored;
  for (const std::string& row : StoredKeys(Server(port))) stored.insert(row);
  EXPECT_EQ(stored, keys);

  std::vector<std::string> csv_keys;
  std::string problem;
  ASSERT_TRUE(ParseCsvKeys(ReadFile(F("calls.csv")), &csv_keys, &problem)) << problem;
  // The vector keeps repeats and the set drops them: the size shows that no call was written
  // twice, the set that none is absent or foreign.
  EXPECT_EQ(csv_keys.size(), keys.size());
  EXPECT_EQ(std::set<std::string>(csv_keys.begin(), csv_keys.end()), keys);

  // A call stored with another amount is kept, and the poll logs the conflict.
  ASSERT_EQ(pg_.Execute("calls", "UPDATE calls SET amount = amount + 1 WHERE id = (SELECT min(id) FROM calls)"), "");
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db()})), 0) << ReadFile(F("host.err"));
  const std::string again = ReadFile(F("host.log"));
  // The 500 delivered calls split into 499 and 1: the changed row is still recognised as the same
  // call, so it counts neither as new nor as already stored.
  EXPECT_NE(again.find("0 new, 499 already stored, 1 conflicting deliveries"), std::string::npos) << again;
  EXPECT_NE(again.find("; the stored amount is kept"), std::string::npos) << again;
}

TEST_F(HostPostgres, FourHostsPollingFourServersIntoOneNewDatabaseStoreEveryCallOnce) {
  std::vector<int> ports;
  for (int i = 0; i < 4; ++i) {
    // The 11 + i must match the GeneratedKeys call below: host2, for instance, polls the server
    // started with 13 and is checked against GeneratedKeys(3000, 13).
    ports.push_back(StartSimNamed("sim" + std::to_string(i), 3000, 11 + i, {"--chunk", "1000-8000"}));
    ASSERT_GT(ports.back(), 0);
  }
  // The four start together on a database without tables.
  std::vector<std::unique_ptr<testing::Process>> hosts;
  // All four are started before the first Wait. Waiting inside this loop would run them one after
  // another, and only the first would meet a database without tables.
  for (int i = 0; i < 4; ++i) hosts.push_back(StartNamedHost("host" + std::to_string(i), ports[i], {"--polls", "3"}));
  size_t expected = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "host" + std::to_string(i);
    EXPECT_EQ(hosts[i]->Wait(milliseconds(60000)), 0) << ReadFile(F(name + ".err")) << ReadFile(F(name + ".log"));
    const std::set<std::string> keys = GeneratedKeys(3000, 11 + i);
    EXPECT_EQ(StoredKeys(Server(ports[i])), keys) << name;
    expected += keys.size();
    // The space before the 0 matters: without it the text would also match a count that merely
    // ends in 0, such as "10 new".
    EXPECT_NE(ReadFile(F(name + ".log")).find(" 0 new, " + std::to_string(keys.size()) + " already stored"),
              std::string::npos)
        << name;
  }
  // The sum over the four exchanges catches rows stored under some other key, which the checks by
  // Server(port) would not see.
  EXPECT_EQ(StoredRows(), expected);
}

// The "new" counts of every poll summary in a log.
int64_t NewInLog(const std::string& log) {
  int64_t total = 0;
  // The search text is 10 characters long, so at + 10 is the first digit of the count, and atoll
  // stops at the space behind it: "0 dropped, 3000 new" adds 3000. Summaries of failed polls are
  // added too, and a log without a summary gives 0. A change to the wording of the summary has to
  // be followed here.
  for (size_t at = log.find(" dropped, "); at != std::string::npos; at = log.find(" dropped, ", at + 1)) {
    total += std::atoll(log.c_str() + at + 10);
  }
  return total;
}

// The table alone can't show which host stored a call, so the test also adds up what both hosts
// claim to have stored in their logs.
TEST_F(HostPostgres, TwoHostsPollingTheSameServerAtOnceStoreEachCallOnceAndSeeNoConflict) {
  const std::set<std::string> keys = GeneratedKeys(3000, 9);
  const int port = StartSimNamed("sim", 3000, 9, {"--chunk", "1000-8000"});
  ASSERT_GT(port, 0);
  // Both hosts run before either is waited for, so that their polls can overlap on the same calls.
  auto first = StartNamedHost("first", port, {"--polls", "3"});
  auto second = StartNamedHost("second", port, {"--polls", "3"});
  EXPECT_EQ(first->Wait(milliseconds(60000)), 0) << ReadFile(F("first.log"));
  EXPECT_EQ(second->Wait(milliseconds(60000)), 0) << ReadFile(F("second.log"));
  EXPECT_EQ(StoredKeys(Server(port)), keys);
  EXPECT_EQ(StoredRows(), keys.size());
  const std::string logs = ReadFile(F("first.log")) + ReadFile(F("second.log"));
  // If one host counts 1,800 calls new, the other must count 1,200. A call claimed by both would
  // push the sum above 3,000 though the table still held it once.
  EXPECT_EQ(NewInLog(logs), static_cast<int64_t>(keys.size())) << "every call counted new by exactly one host";
  EXPECT_EQ(logs.find("conflict:"), std::string::npos);
  EXPECT_EQ(logs.find("conflicting"), std::string::npos);
}

// The order of steps carries this test: the database goes away after the transfer has begun, stays
// away until the poll has failed, and only then returns. The calls of the failed poll must survive
// outside the database meanwhile.
TEST_F(HostPostgres, TheServerStoppedDuringAPollFailsItAndALaterPollStoresEveryCallOnce) {
  const std::set<std::string> keys = GeneratedKeys(3000, 7);
  // About 100 pieces 30 ms apart: a poll of three seconds.
  const int port = StartSimNamed("sim", 3000, 7, {"--chunk", "4096", "--delay-ms", "30"});
  ASSERT_GT(port, 0);
  // Without --polls the host keeps polling until it gets the SIGTERM below, so there is always a
  // later poll to pick up what the first one left.
  auto host = StartNamedHost("host", port, {"--interval", "1"});
  // The stop must fall inside the transfer. Without this wait it could come before the host had
  // opened the database, which is another case, tested further down.
  ASSERT_TRUE(testing::WaitForText(F("host.log"), kalvenor::testing::kPacketHead, milliseconds(20000)));
  ASSERT_TRUE(pg_.Stop());
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "poll 1 failed", milliseconds(30000))) << ReadFile(F("host.log"));
  EXPECT_EQ(ReadFile(F("host.log")).find("poll 1 succeeded"), std::string::npos);
  ASSERT_TRUE(pg_.StartAgain());
  // The 3,000 calls of the failed poll come from the spool, and the same 3,000 delivered again are
  // then found stored. "0 new" therefore shows that the spool was written before the poll's own
  // calls were counted.
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "0 new, 3000 already stored, 3000 stored from the spool", milliseconds(60000)))
      << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  // Only the end of the process within 30 s is asked for here; its exit status is not compared.
  EXPECT_TRUE(host->Wait(milliseconds(30000)).has_value());
  const std::string log = ReadFile(F("host.log"));
  // The cause stands between the parentheses and is left open, so the two ends of the message are
  // looked for separately.
  EXPECT_NE(log.find("was lost ("), std::string::npos) << log;
  EXPECT_NE(log.find("); connected again"), std::string::npos) << log;
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(StoredKeys(Server(port)), keys);
}

TEST_F(HostPostgres, AServerRestartedBetweenPollsIsConnectedToAgainAndThePollSucceeds) {
  const int port = StartSimNamed("sim", 200, 3);
  ASSERT_GT(port, 0);
  // The 4 s interval leaves room to stop and start the database between the polls, and --polls 2
  // lets the host end by itself.
  auto host = StartNamedHost("host", port, {"--interval", "4", "--polls", "2"});
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "poll 1 succeeded", milliseconds(20000))) << ReadFile(F("host.log"));
  ASSERT_TRUE(pg_.Stop());
  ASSERT_TRUE(pg_.StartAgain());
  EXPECT_EQ(host->Wait(milliseconds(30000)), 0) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  const size_t note = log.find("); connected again");
  ASSERT_NE(note, std::string::npos) << log;
  // The search starts at the note of the new connection, so the second poll's success counts only
  // if it was logged after it.
  EXPECT_NE(log.find("poll 2 succeeded: 200 lines received, 200 calls delivered, 0 invalid, 0 dropped, 0 new, 200 "
                     "already stored",
                     note),
            std::string::npos)
      << log;
  EXPECT_EQ(StoredRows(), GeneratedKeys(200, 3).size());
}

TEST_F(HostPostgres, OneServerWrittenFiveWaysIsOneExchangeAndANameWins) {
  const std::set<std::string> keys = GeneratedKeys(16, 4);
  const int port = StartSimNamed("sim", 16, 4);
  ASSERT_GT(port, 0);
  const std::string p = std::to_string(port);
  // The writings differ in scheme, letter case, separate port and path, yet all must lead to the
  // one key Server(port). Element 1 of each is the server as written, which the failure messages
  // print.
  const std::vector<std::vector<std::string>> ways = {
      {"--server", "http://127.0.0.1:" + p + "/"},
      {"--server", "127.0.0.1", "--port", p},
      {"--server", "HTTP://127.0.0.1:" + p},
      {"--server", "127.0.0.1", "--port", p, "--path", "/?"},
      {"--server", "127.0.0.1", "--port", p, "--path", "/&prefix=9"},
  };
  for (size_t i = 0; i < ways.size(); ++i) {
    std::vector<std::string> args = ways[i];
    // The arguments are put together here instead of by HostArgs, so that the writing under test
    // is the only one on the command line.
    args.insert(args.end(), {"--once", "--interval", "0", "--log", F("host.log"), "--db", Db()});
    ASSERT_EQ(RunHost(args), 0) << ways[i][1] << ReadFile(F("host.err"));
    const std::string log = ReadFile(F("host.log"));
    // Only the first way may find the calls new. A way that led to a key of its own would report
    // 16 new again and add 16 rows.
    EXPECT_NE(log.find(i == 0 ? "16 new, 0 already stored" : "0 new, 16 already stored"), std::string::npos)
        << ways[i][1] << "\n" << log;
  }
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(StoredKeys(Server(port)), keys);
  EXPECT_NE(ReadFile(F("host.log")).find("kalvenor-host: the calls of this exchange are stored under the key \"" +
                                         Server(port) + "\""),
            std::string::npos)
      << ReadFile(F("host.log"));

  // A name set once takes the exchange's rows with it.
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db(), "--exchange", "zagreb-1"})), 0) << ReadFile(F("host.err"));
  const std::string named = ReadFile(F("host.log"));
  // No run in this test writes a calls file and no amount ever differs, hence 0 marks and 0
  // conflicts beside the 16 calls.
  EXPECT_NE(named.find("moved 16 calls, 0 calls file marks and 0 conflicts from the former key \"" + Server(port) +
                       "\" to \"zagreb-1\""),
            std::string::npos)
      << named;
  EXPECT_NE(named.find("0 new, 16 already stored"), std::string::npos) << named;
  EXPECT_EQ(StoredKeys("zagreb-1"), keys);
  // Still 16 rows in all: the calls were moved to the name, not copied.
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db(), "--exchange", "http://x/"})), 2);
  EXPECT_NE(ReadFile(F("host.err")).find("--exchange is a name, not a URL"), std::string::npos)
      << ReadFile(F("host.err"));
}

TEST_F(HostPostgres, RowsOfAnEarlierHostUnderTheSettingsAsWrittenAreMovedToTheCanonicalKey) {
  const std::set<std::string> keys = GeneratedKeys(40, 6);
  const int port = StartSimNamed("sim", 40, 6);
  ASSERT_GT(port, 0);
  // The tables as a host before the canonical key left them: the calls under
  // "SERVER:PORT/PATH", a mark of the calls file beside them.
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db(), "--calls", F("calls.csv")})), 0) << ReadFile(F("host.err"));
  const std::string former = "127.0.0.1:" + std::to_string(port) + "/";
  // With schema_version gone the next run finds a database that carries no version; the end of the
  // test checks that the run has written it again.
  ASSERT_EQ(pg_.Execute("calls", "UPDATE calls SET aoc_server = '" + former + "'; UPDATE calls_file_export SET "
                                 "aoc_server = '" + former + "'; DROP TABLE schema_version"),
            "");
  // One call of the former key was stored under the new key too (by a
  // newer host beside): it stays where it is, and the rest move.
  ASSERT_EQ(pg_.Execute("calls", "INSERT INTO calls (aoc_server, start, duration_s, number, called, amount) SELECT '" +
                                     Server(port) +
                                     "', start, duration_s, number, called, amount FROM calls ORDER BY id LIMIT 1"),
            "");
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db()})), 0) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  // Of the 40 calls under the former key one has a twin under the new key, so 39 move. With the
  // twin they make the 40 that the poll then finds already stored.
  EXPECT_NE(log.find("moved 39 calls, 1 calls file marks and 0 conflicts from the former key \"" + former +
                     "\" to \"" + Server(port) + "\""),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("0 new, 40 already stored"), std::string::npos) << log;
  EXPECT_EQ(StoredKeys(Server(port)), keys);
  // The call left behind is the one whose place under the new key was taken, so the table holds 41
  // rows for 40 calls.
  EXPECT_EQ(StoredKeys(former).size(), 1U);
  EXPECT_EQ(pg_.Rows("calls", "SELECT aoc_server FROM calls_file_export"), (std::vector<std::string>{Server(port)}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT version FROM schema_version"), (std::vector<std::string>{"4"}));
}

TEST_F(HostPostgres, AMarkUnderTheTextAnOlderHostWasGivenIsRekeyedAndACutFileGetsItsCallsAgain) {
  // Not const, because the second server's calls are added below; a call in both sets would count
  // once.
  std::set<std::string> keys = GeneratedKeys(40, 7);
  const int first = StartSimNamed("first", 40, 7);
  ASSERT_GT(first, 0);
  // The shared --exchange name puts the calls of both servers under one key; by default each port
  // would have a key of its own.
  ASSERT_EQ(RunHost(HostArgs(first, {"--once", "--exchange", "pbx-zagreb", "--db", Db(), "--calls", F("calls.csv")})),
            0)
      << ReadFile(F("host.err"));
  // Both servers are one exchange, whose calls the file follows. What a
  // host before this one left: the mark under the text it was given
  // in the file's folder.
  ASSERT_EQ(pg_.Execute("calls", "UPDATE calls_file_export SET file = 'calls.csv'"), "");
  const std::set<std::string> more = GeneratedKeys(30, 8);
  keys.insert(more.begin(), more.end());
  const int second = StartSimNamed("second", 30, 8);
  ASSERT_GT(second, 0);
  ASSERT_EQ(RunHost(HostArgs(second, {"--once", "--exchange", "pbx-zagreb", "--db", Db(), "--calls", F("calls.csv")})),
            0)
      << ReadFile(F("host.err"));
  EXPECT_NE(ReadFile(F("host.log")).find("stood under the name calls.csv; it stands under " + F("calls.csv") + " now"),
            std::string::npos)
      << ReadFile(F("host.log"));
  // Exactly one row may come back: the old mark was renamed, with no second mark set up beside it.
  EXPECT_EQ(pg_.Rows("calls", "SELECT file FROM calls_file_export"), (std::vector<std::string>{F("calls.csv")}));
  // Cut in the middle of a row: the calls it lost come again, each once.
  const std::string whole = ReadFile(F("calls.csv"));
  WriteFile(F("calls.csv"), whole.substr(0, whole.size() / 2));
  ASSERT_EQ(RunHost(HostArgs(second, {"--once", "--exchange", "pbx-zagreb", "--db", Db(), "--calls", F("calls.csv")})),
            0)
      << ReadFile(F("host.err"));
  EXPECT_NE(ReadFile(F("host.log"))
                .find("was shortened (cut, emptied or copied and truncated): it held " + std::to_string(whole.size())),
            std::string::npos)
      << ReadFile(F("host.log"));
  // Equality of the bytes asks for more than equal keys: the torn row must not remain, and the
  // lost rows must return in their former order.
  EXPECT_EQ(ReadFile(F("calls.csv")), whole);
  std::vector<std::string> csv_keys;
  std::string problem;
  ASSERT_TRUE(ParseCsvKeys(whole, &csv_keys, &problem)) << problem;
  EXPECT_EQ(csv_keys.size(), keys.size());
  EXPECT_EQ(std::set<std::string>(csv_keys.begin(), csv_keys.end()), keys);
  EXPECT_EQ(StoredKeys("pbx-zagreb"), keys);
}

TEST_F(HostPostgres, NoTransactionIsOpenWhileTheTransferWaitsOnTheServer) {
  // The database ends a session idle in a transaction after 1 s; the poll
  // takes about 3 s, its pieces 30 ms apart.
  ASSERT_EQ(pg_.Execute("postgres", "ALTER DATABASE calls SET idle_in_transaction_session_timeout = '1s'"), "");
  const std::set<std::string> keys = GeneratedKeys(12000, 12);
  const int port = StartSimNamed("sim", 12000, 12, {"--chunk", "8192", "--delay-ms", "30"});
  ASSERT_GT(port, 0);
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db()})), 0) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("poll 1 succeeded: 12000 lines received, 12000 calls delivered, 0 invalid, 0 dropped, 12000 new, "
                     "0 already stored"),
            std::string::npos)
      << log;
  // A session ended by the timeout could be replaced by a new connection and the poll still
  // succeed, so success alone would prove nothing.
  EXPECT_EQ(log.find("connected again"), std::string::npos) << log;
  EXPECT_EQ(StoredKeys(Server(port)), keys);
}

TEST_F(HostPostgres, ADatabaseThatComesUpAfterTheHostIsWaitedForAndALoginRefusedIsASetUpError) {
  const int port = StartSimNamed("sim", 100, 10);
  ASSERT_GT(port, 0);
  ASSERT_TRUE(pg_.Stop());
  auto host = StartNamedHost("host", port, {"--once"});
  // The database may start only after the host has failed to connect once; otherwise the first
  // attempt could succeed and the waiting would go untested.
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "; trying again in 1 s", milliseconds(30000)))
      << ReadFile(F("host.log"));
  ASSERT_TRUE(pg_.StartAgain());
  EXPECT_EQ(host->Wait(milliseconds(60000)), 0) << ReadFile(F("host.log"));
  EXPECT_NE(ReadFile(F("host.log")).find("poll 1 succeeded: 100 lines received, 100 calls delivered, 0 invalid, 0 "
                                         "dropped, 100 new"),
            std::string::npos)
      << ReadFile(F("host.log"));
  // A role that does not exist needs a person: the set-up status, said in
  // the log too.
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", "host=" + pg_.folder() + " user=nobody_here dbname=calls"})), 2);
  // The server is up again by now, so this refusal is its own answer. Unlike a server that can't
  // be reached, it ends the run with status 2 instead of another try.
  EXPECT_NE(ReadFile(F("host.err")).find("role \"nobody_here\" does not exist"), std::string::npos)
      << ReadFile(F("host.err"));
  EXPECT_NE(ReadFile(F("host.log")).find("role \"nobody_here\" does not exist"), std::string::npos)
      << ReadFile(F("host.log"));
}

// Lets a frozen backend go on when the test ends, however it ends.
struct Frozen {
  std::vector<int> pids;
  // A failed ASSERT returns from the test early, but this destructor still runs, and before the
  // fixture is torn down. A stopped process doesn't act on SIGTERM until it is continued, so a
  // backend left frozen could hold up the shutdown of the server.
  ~Frozen() {
    for (const int pid : pids) ::kill(pid, SIGCONT);
  }
};

TEST_F(HostPostgres, AStopEndsAWaitOnAFrozenBackend) {
  const int port = StartSimNamed("sim", 200, 8);
  ASSERT_GT(port, 0);
  auto host = StartNamedHost("host", port, {"--interval", "1"});
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "poll 1 succeeded", milliseconds(20000))) << ReadFile(F("host.log"));
  Frozen frozen;
  for (const std::string& pid :
       pg_.Rows("calls", "SELECT pid FROM pg_stat_activity WHERE application_name = 'kalvenor-host'")) {
    frozen.pids.push_back(std::stoi(pid));
  }
  // With more than one session the host might go on over one that isn't frozen; with none, the
  // index below would be out of range.
  ASSERT_EQ(frozen.pids.size(), 1u);
  // SIGSTOP leaves the connection open, so the host sees no loss as it would with a stopped
  // server, only an answer that never comes.
  ASSERT_EQ(::kill(frozen.pids[0], SIGSTOP), 0);
  // The second poll's transfer has ended: its calls go to the frozen backend.
  ASSERT_TRUE(
      testing::WaitForTextAfter(F("host.log"), "poll 1 succeeded", kalvenor::testing::kDone, milliseconds(20000)))
      << ReadFile(F("host.log"));
  host->Signal(SIGTERM);
  // Without the stop the wait would last the 90 s limit.
  EXPECT_TRUE(host->Wait(milliseconds(20000)).has_value()) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("a stop was requested while waiting on the database"), std::string::npos) << log;
  // The poll fails with the cause: its calls wait in the spool.
  EXPECT_NE(log.find("kalvenor-host: poll 2 failed: 200 lines received, 200 calls delivered, 0 invalid, 0 dropped, 0 "
                     "new, 0 already stored, 200 spooled"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace kalvenor::host
