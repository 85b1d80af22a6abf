// kalvenor-host with a PostgreSQL server behind a link that is cut during a
// poll (a proxy of the test's own that stops passing anything on, and
// closes nothing): the poll fails with its cause within the limits the
// connection string sets, the calls are stored once when the link is back,
// and a stop during the hang ends the host at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "tests/host/e2e/postgres_fixture.h"
#include "tests/host/support/tcp_proxy.h"

namespace kalvenor::host {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the log holds text after the first "after" in it.
bool WaitForTextAfter(const std::string& file, const std::string& after, const std::string& text,
                      milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    const std::string log = ReadFile(file);
    const size_t from = log.find(after);
    if (from != std::string::npos && log.find(text, from) != std::string::npos) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return false;
}

TEST_F(HostPostgres, ACutLinkFailsThePollWithItsCauseAndAStopDuringTheHangEndsTheHost) {
  const std::set<std::string> keys = GeneratedKeys(20000, 31);
  // Pieces of 8 KiB 20 ms apart: a transfer of a few seconds.
  const int port = StartSimNamed("sim", 20000, 31, {"--chunk", "8192", "--delay-ms", "20"});
  ASSERT_GT(port, 0);
  testing::TcpProxy link(pg_.folder() + "/.s.PGSQL.5432");
  ASSERT_GT(link.port(), 0);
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
  // simulator numbers its lines from 100001).
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "AOC|100050|", milliseconds(30000))) << ReadFile(F("host.log"));
  link.Cut();
  const auto cut = Clock::now();
  ASSERT_TRUE(testing::WaitForText(F("host.log"), "kalvenor-host: poll 1 failed", milliseconds(90000)))
      << ReadFile(F("host.log"));
  const double failed_after = std::chrono::duration<double>(Clock::now() - cut).count();
  const std::string first = ReadFile(F("host.log"));
  EXPECT_NE(first.find("cannot store the calls in the database " + db + ": the connection was lost (the database "
                       "gave no answer within 12 s) and cannot be made again: the database gave no answer within 2 s"),
            std::string::npos)
      << first;
  // The statement limit, its grace and the connection limit, with room.
  EXPECT_LT(failed_after, 60.0) << first;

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

  // Cut again before the third poll: its first batch waits on the link.
  link.Cut();
  ASSERT_TRUE(WaitForTextAfter(F("host.log"), "poll 2 succeeded", "AOC|104900|", milliseconds(30000)))
      << ReadFile(F("host.log"));
  std::this_thread::sleep_for(milliseconds(1500));
  host.Signal(SIGTERM);
  const auto stopped = Clock::now();
  EXPECT_TRUE(host.Wait(milliseconds(10000)).has_value());
  const double stop_took = std::chrono::duration<double>(Clock::now() - stopped).count();
  EXPECT_LT(stop_took, 5.0);
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("a stop was requested while waiting on the database", log.find("poll 2 succeeded")),
            std::string::npos)
      << log;
  std::printf("the cut link failed the poll %.1f s after the cut; a stop during the hang took %.2f s\n",
              failed_after, stop_took);
  link.Restore();
  EXPECT_EQ(StoredRows(), keys.size());
}

}  // namespace
}  // namespace kalvenor::host
