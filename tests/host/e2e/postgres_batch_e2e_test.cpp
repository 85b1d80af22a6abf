// How the PostgreSQL store writes a batch, against servers the tests start:
// a call the server refuses is kept apart and never holds the others back,
// and polls of calls stored already, alone or by two hosts at once, write
// no ERROR to the server's log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/host/e2e/postgres_fixture.h"

namespace kalvenor::host {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A call at minute m of a day, of number n.
CallRow At(int minute, const std::string& number, double amount = 1.0) {
  CallRow call = Call(number, amount);
  char start[32];
  std::snprintf(start, sizeof start, "2026-12-01 %02d:%02d:00", minute / 60, minute % 60);
  call.start = start;
  return call;
}

// Every way a batch can go gives each call its outcome: all new by COPY,
// a day query's batch whose span holds its own stored calls, and a batch
// whose span holds far more stored calls than itself (calls out of the
// order of time), looked up call by call; and a refused call in each.
TEST_F(WithPostgres, EveryWayABatchGoesGivesEachCallItsOutcome) {
  PostgresCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(Db(), "aoc:80/", &error)) << error;
  ASSERT_EQ(pg_.Execute("calls", "ALTER TABLE calls ADD CONSTRAINT no_bad CHECK (number NOT LIKE 'BAD%')"), "");

  // All new, in the order of time: by COPY; the refused call is halved out.
  std::vector<CallRow> day;
  Texts expected;
  for (int minute = 0; minute < 600; ++minute) {
    day.push_back(At(minute, std::to_string(1000 + minute)));
    expected.push_back("new");
  }
  day[77] = At(77, "BAD-77");
  expected[77] = "refused";
  EXPECT_EQ(Outcomes(store, day), expected);

  // The day again with 100 calls more at its end, one of them refused, and
  // one with another amount.
  for (std::string& outcome : expected) outcome = outcome == "new" ? "stored" : outcome;
  for (int minute = 600; minute < 700; ++minute) {
    day.push_back(At(minute, std::to_string(1000 + minute)));
    expected.push_back("new");
  }
  day[650] = At(650, "BAD-650");
  expected[650] = "refused";
  day[10].amount = 2.5;
  expected[10] = "conflict 1";
  EXPECT_EQ(Outcomes(store, day), expected);

  // Three calls whose span (morning to evening) holds the 698 stored:
  // each is looked up by the key.
  EXPECT_EQ(Outcomes(store, {At(5, "1005"), At(300, "new-300"), At(690, "1690", 3)}),
            (Texts{"stored", "new", "conflict 1"}));
  // And one refused among them.
  EXPECT_EQ(Outcomes(store, {At(6, "1006"), At(301, "BAD-301"), At(691, "new-691")}),
            (Texts{"stored", "refused", "new"}));

  EXPECT_EQ(pg_.Rows("calls", "SELECT count(*) FROM calls"), (Texts{"700"}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT number, stored_amount, delivered_amount FROM call_conflicts ORDER BY id"),
            (Texts{"1010|1|2.5", "1690|1|3"}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT count(*), count(DISTINCT call) FROM refused_calls"), (Texts{"3|3"}));
}

// Between its steps a batch waits on the host (its pump, or its end): no
// transaction is open meanwhile, so idle_in_transaction_session_timeout
// never ends the session, and the exchange's lock is held only on the way
// to a COPY.
TEST_F(WithPostgres, NoTransactionIsOpenWhileABatchWaitsOnTheHost) {
  PostgresCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(Db(), "aoc:80/", &error)) << error;
  std::vector<CallRow> calls;
  for (int minute = 0; minute < 50; ++minute) calls.push_back(At(minute, std::to_string(2000 + minute)));
  struct Case {
    const char* way;
    const char* outcome;
    const char* locks;  // advisory locks the session holds meanwhile
  };
  const Case cases[] = {{"copy", "new", "1"}, {"statement", "stored", "0"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(store.SendBatch(calls)) << c.way;
    // The probe's answer is in when the session is no longer active.
    const auto state = [this] {
      return pg_.Rows("calls", "SELECT state, pid FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND"
                               " datname = 'calls' AND query LIKE 'SELECT pg_advisory_lock(%' AND state <> 'active'");
    };
    ASSERT_TRUE(testing::WaitUntil([&state] { return !state().empty(); }, milliseconds(10000))) << c.way;
    const std::string session = state().at(0);
    EXPECT_EQ(session.substr(0, session.find('|')), "idle") << c.way;
    EXPECT_EQ(pg_.Rows("calls", "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND pid = " +
                                    session.substr(session.find('|') + 1)),
              (Texts{c.locks}))
        << c.way;
    std::vector<StoreOutcome> outcomes;
    ASSERT_TRUE(store.FinishBatch(calls, &outcomes)) << store.LastError();
    EXPECT_EQ(testing::OutcomeTexts(outcomes), Texts(calls.size(), c.outcome)) << c.way;
  }
  EXPECT_EQ(pg_.Rows("calls", "SELECT count(*) FROM calls"), (Texts{"50"}));
}

TEST_F(WithPostgres, ACallTheServerRefusesIsKeptApartWithItsBytesAndTheOthersAreStored) {
  struct Case {
    const char* refusal;  // what makes the calls of number BAD... refused
    const char* state;
  };
  const Case cases[] = {
      {"ALTER TABLE calls ADD CONSTRAINT no_bad CHECK (number NOT LIKE 'BAD%') NOT VALID", "23514"},
      {"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.number LIKE 'BAD%' THEN "
       "RAISE EXCEPTION 'refused by a trigger' USING ERRCODE = 'invalid_parameter_value'; END IF; RETURN NEW; "
       "END $$; CREATE TRIGGER refuse BEFORE INSERT ON calls FOR EACH ROW EXECUTE FUNCTION refuse()",
       "22023"},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string db = "refusing" + std::to_string(round++);
    ASSERT_EQ(pg_.Execute("postgres", "CREATE DATABASE " + db), "");
    PostgresCallStore store;
    std::string error;
    ASSERT_TRUE(store.Open(pg_.Conninfo(db), "aoc:80/", &error)) << error;
    EXPECT_EQ(Outcomes(store, {Call("0911", 1.5), Call("0922", 2)}), (Texts{"new", "new"}));
    ASSERT_EQ(pg_.Execute(db, c.refusal), "");

    // A batch of 1,000: one held, one held with another amount, two refused.
    std::vector<CallRow> calls;
    Texts expected;
    for (int i = 0; i < 1000; ++i) {
      calls.push_back(Call("1" + std::to_string(1000 + i), 1));
      expected.push_back("new");
    }
    calls[10] = Call("0911", 1.5);
    expected[10] = "stored";
    calls[500] = Call("0922", 3);
    expected[500] = "conflict 2";
    calls[333] = Call("BAD-\xC5\xBD" "UPA-\xE2\x82\xAC", 4);  // BAD-ŽUPA-€
    expected[333] = "refused";
    calls[999] = Call("BAD-2", std::nan(""));
    expected[999] = "refused";
    EXPECT_EQ(Outcomes(store, calls), expected) << c.state;
    EXPECT_EQ(pg_.Rows(db, "SELECT count(*) FROM calls"), (Texts{"998"})) << c.state;
    EXPECT_EQ(pg_.Rows(db, "SELECT count(*) FROM call_conflicts"), (Texts{"1"})) << c.state;
    // The delivered bytes, in code page 1250: start, duration, number,
    // called, amount, tab-separated.
    EXPECT_EQ(pg_.Rows(db, "SELECT aoc_server, encode(call, 'escape'), encode(call, 'hex') LIKE '%8e5550412d80%',"
                           " left(reason, 7), refused_at > now() - interval '1 hour' FROM refused_calls ORDER BY id"),
              (Texts{"aoc:80/|2024-02-29 13:45:30\t307\tBAD-\\216UPA-\\200\t01\\232\t4|t|" + std::string(c.state) +
                         ": |t",
                     "aoc:80/|2024-02-29 13:45:30\t307\tBAD-2\t01\\232\tnan|f|" + std::string(c.state) + ": |t"}))
        << c.state;

    // Delivered again: the same outcomes, the refused calls kept once.
    for (std::string& outcome : expected) {
      if (outcome == "new") outcome = "stored";
    }
    EXPECT_EQ(Outcomes(store, calls), expected) << c.state;
    EXPECT_EQ(pg_.Rows(db, "SELECT count(*) FROM refused_calls"), (Texts{"2"})) << c.state;
    EXPECT_EQ(pg_.Rows(db, "SELECT count(*) FROM calls"), (Texts{"998"})) << c.state;
  }
}

TEST_F(HostPostgres, PollsOfCallsStoredAlreadyLeaveNoErrorInTheServerLogAndARefusedCallIsCounted) {
  const int port = StartSimNamed("sim", 12000, 7);
  ASSERT_GT(port, 0);
  ASSERT_EQ(RunHost(HostArgs(port, {"--polls", "2", "--db", Db()})), 0) << ReadFile(F("host.err"));
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("poll 2 succeeded: 12000 lines received, 12000 calls delivered, 0 invalid, 0 dropped, 0 new, "
                     "12000 already stored"),
            std::string::npos)
      << log;
  const std::string server_log = ReadFile(pg_.folder() + "/server.log");
  EXPECT_EQ(Count(server_log, "ERROR"), 0u) << server_log;

  // Two calls the database now refuses: the others of the poll are stored,
  // and the summary and the metrics count the two.
  // (A row trigger before INSERT sees every call of a batch, those held
  // already too: it refuses only the two.)
  ASSERT_EQ(pg_.Execute("calls", "CREATE TABLE refuse_these AS SELECT number, start FROM calls WHERE id IN (5, 6000);"
                                 " DELETE FROM calls WHERE id IN (5, 6000); CREATE FUNCTION refuse() RETURNS trigger"
                                 " LANGUAGE plpgsql AS $$ BEGIN IF EXISTS (SELECT 1 FROM refuse_these AS r WHERE"
                                 " r.number = NEW.number AND r.start = NEW.start) THEN RAISE EXCEPTION 'no' USING"
                                 " ERRCODE = 'check_violation'; END IF; RETURN NEW; END $$; CREATE TRIGGER refuse"
                                 " BEFORE INSERT ON calls FOR EACH ROW EXECUTE FUNCTION refuse()"),
            "");
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db(), "--metrics", F("host.prom")})), 0)
      << ReadFile(F("host.err"));
  const std::string again = ReadFile(F("host.log"));
  EXPECT_NE(again.find("0 new, 11998 already stored, 2 refused by the database"), std::string::npos) << again;
  EXPECT_EQ(Count(again, "kalvenor-host: refused: the database refused the call of "), 2u) << again;
  EXPECT_NE(ReadFile(F("host.prom"))
                .find("\nkalvenor_calls_stored_total{exchange=\"" + Server(port) + "\",result=\"refused\"} 2\n"),
            std::string::npos)
      << ReadFile(F("host.prom"));
  EXPECT_EQ(pg_.Rows("calls", "SELECT count(*) FROM refused_calls"), (Texts{"2"}));
}

TEST_F(HostPostgres, TwoHostsOfOneExchangePollingAtOnceAgainAndAgainLeaveNoErrorInTheServerLog) {
  const std::set<std::string> keys = GeneratedKeys(20000, 21);
  const int port = StartSimNamed("sim", 20000, 21, {"--chunk", "1000-8000"});
  ASSERT_GT(port, 0);
  // The first polls race for the same new calls; the later ones find them
  // stored.
  auto first = StartNamedHost("first", port, {"--polls", "3"});
  auto second = StartNamedHost("second", port, {"--polls", "3"});
  EXPECT_EQ(first->Wait(milliseconds(120000)), 0) << ReadFile(F("first.log"));
  EXPECT_EQ(second->Wait(milliseconds(120000)), 0) << ReadFile(F("second.log"));
  EXPECT_EQ(StoredKeys(Server(port)), keys);
  EXPECT_EQ(StoredRows(), keys.size());
  for (const char* name : {"first.log", "second.log"}) {
    const std::string log = ReadFile(F(name));
    EXPECT_NE(log.find("poll 3 succeeded: 20000 lines received, 20000 calls delivered, 0 invalid, 0 dropped, 0 new, "
                       "20000 already stored"),
              std::string::npos)
        << log;
  }
  const std::string server_log = ReadFile(pg_.folder() + "/server.log");
  EXPECT_EQ(Count(server_log, "ERROR"), 0u) << server_log;
}

}  // namespace
}  // namespace kalvenor::host
