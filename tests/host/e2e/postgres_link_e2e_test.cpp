// kalvenor-host with a PostgreSQL server behind a link that is cut during a
// poll (a proxy of the test's own that stops passing anything on, and
// closes nothing): the poll fails with its cause within the limits the
// connection string sets, the calls are stored once when the link is back,
// and a stop during the hang ends the host at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <set>
#include <string>

#include "tests/host/e2e/postgres_fixture.h"
#include "tests/support/tcp_proxy.h"

namespace kalvenor::host {
namespace {

TEST_F(HostPostgres, ACutLinkFailsThePollWithItsCauseAndAStopDuringTheHangEndsTheHost) {
  const std::set<std::string> keys = GeneratedKeys(20000, 31);
  // Pieces of 8 KiB 20 ms apart: a transfer of a few seconds.
  const int port = StartSimNamed("sim", 20000, 31, {"--chunk", "8192", "--delay-ms", "20"});
  ASSERT_GT(port, 0);
  kalvenor::testing::TcpProxy link({pg_.folder() + "/.s.PGSQL.5432"});
  ASSERT_GT(link.port(), 0) << link.error();
  // Short limits of the operator's: a statement 2 s (the host waits 10 s
  // longer for the server's own answer), a connection 2 s.
  const std::string db = "host=127.0.0.1 port=" + std::to_string(link.port()) +
                         " user=postgres dbname=calls sslmode=disable connect_timeout=2 keepalives_idle=1 "
                         "keepalives_interval=1 keepalives_count=2 tcp_user_timeout=2000 "
                         "options='-c statement_timeout=2s'";
  std::vector<std::string> args = {"--server", "127.0.0.1", "--port", std::to_string(port), "--interval", "1",
                                   "--tick-ms", "20", "--log", F("host.log"), "--db", db};
  testing::Process host(kHost, args, testing::CleanEnvironment(), F("host.out"), F("host.err"));

  // The link is cut early in the first poll, before its first batch (the
  // simulator numbers its lines from 100001). The poll fails by the limits
  // of the connection string: the statement's with its grace, then the
  // connection's (about 14 s; the bound leaves room for a slow machine).
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "AOC|100050|", milliseconds(30000))) << ReadFile(F("host.log"));
  link.Cut();
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 1 failed", milliseconds(60000)))
      << ReadFile(F("host.log"));
  const std::string first = ReadFile(F("host.log"));
  EXPECT_NE(first.find("cannot store the calls in the database " + db + ": the connection was lost (the database "
                       "gave no answer within 12 s) and cannot be made again: the database gave no answer within 2 s"),
            std::string::npos)
      << first;

  // Back: the next poll stores every call, none twice.
  link.Restore();
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 2 succeeded", milliseconds(60000)))
      << ReadFile(F("host.log"));
  EXPECT_NE(ReadFile(F("host.log")).find("poll 2 succeeded: 20000 lines received, 20000 calls delivered, 0 invalid, "
                                         "0 dropped"),
            std::string::npos)
      << ReadFile(F("host.log"));
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(StoredKeys(Server(port)), keys);

  // Cut again before the third poll: its first batch goes into the link
  // and waits there for an answer.
  link.Cut();
  ASSERT_TRUE(testing::WaitUntil([&] { return link.HeldFromClients() > 0; }, milliseconds(30000)))
      << ReadFile(F("host.log"));
  host.Signal(SIGTERM);
  // The stop ends the wait, not a limit: after the second poll the log
  // names the stop, and no limit that ran out.
  const std::optional<int> status = host.Wait(milliseconds(30000));
  ASSERT_TRUE(status.has_value()) << ReadFile(F("host.log"));
  EXPECT_EQ(*status, 0) << "a requested stop is a success";
  const std::string log = ReadFile(F("host.log"));
  const size_t second = log.find("poll 2 succeeded");
  EXPECT_NE(log.find("a stop was requested while waiting on the database", second), std::string::npos) << log;
  EXPECT_EQ(log.find("gave no answer within", second), std::string::npos) << log;
  link.Restore();
  EXPECT_EQ(StoredRows(), keys.size());
}

}  // namespace
}  // namespace kalvenor::host
