// The upgrade of a PostgreSQL database of schema version 1 (starts as text,
// amounts as double precision, the key led by aoc_server) to version 2, as
// the host does it at start: the calls read back as they were, the same
// calls delivered again are held already, two hosts starting together
// upgrade once, a reader's open transaction holds neither the upgrade nor
// other readers (the hosts wait for it, and a lost session or a stop ends
// the wait as a fault or a stop), and a newer version is refused.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/host/e2e/postgres_fixture.h"
#include "tests/host/e2e/postgres_versions.h"

namespace kalvenor::host {
namespace {

// The tables as a host of schema version 1 made them.
constexpr char kVersion1Tables[] =
    "CREATE TABLE calls (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, aoc_server text NOT NULL,"
    " start text NOT NULL, duration_s bigint NOT NULL, number text NOT NULL, called text NOT NULL,"
    " amount double precision, UNIQUE (aoc_server, number, called, start, duration_s));"
    "CREATE TABLE calls_file_export (aoc_server text NOT NULL, file text NOT NULL, last_id bigint NOT NULL,"
    " size bigint NOT NULL, PRIMARY KEY (aoc_server, file));"
    "CREATE TABLE call_conflicts (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, aoc_server text NOT NULL,"
    " start text NOT NULL, duration_s bigint NOT NULL, number text NOT NULL, called text NOT NULL,"
    " stored_amount double precision, delivered_amount double precision,"
    " delivered_at timestamp with time zone NOT NULL DEFAULT now());"
    "CREATE INDEX call_conflicts_key ON call_conflicts (aoc_server, number, called, start, duration_s);"
    "CREATE TABLE schema_version (version integer NOT NULL); INSERT INTO schema_version (version) VALUES (1)";

// Tables of this version taken back to version 1, rows and all.
constexpr char kBackToVersion1[] = KALVENOR_BACK_TO_VERSION_3
    "ALTER TABLE calls DROP CONSTRAINT calls_key, ALTER COLUMN start TYPE text USING"
    " to_char(start, 'YYYY-MM-DD HH24:MI:SS'), ALTER COLUMN amount TYPE double precision,"
    " ADD UNIQUE (aoc_server, number, called, start, duration_s);"
    "DROP INDEX call_conflicts_key; ALTER TABLE call_conflicts ALTER COLUMN start TYPE text USING"
    " to_char(start, 'YYYY-MM-DD HH24:MI:SS'), ALTER COLUMN stored_amount TYPE double precision,"
    " ALTER COLUMN delivered_amount TYPE double precision;"
    "CREATE INDEX call_conflicts_key ON call_conflicts (aoc_server, number, called, start, duration_s);"
    "UPDATE schema_version SET version = 1";

CallRow Row(const std::string& start, int64_t duration, const std::string& number, double amount) {
  CallRow call;
  call.start = start;
  call.duration_seconds = duration;
  call.number = number;
  call.called = "0912\xC5\xA1";
  call.amount = amount;
  return call;
}

// A value as an SQL literal of the test's own: dollar quoted.
std::string Literal(const std::string& text) { return "$q$" + text + "$q$"; }

std::string AmountLiteral(double amount) {
  if (std::isnan(amount)) return "NULL";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", amount);
  return std::string("'") + text + "'::float8";
}

// The calls as a host of version 1 stored them under the key "aoc:80/".
std::string Version1Rows(const std::vector<CallRow>& calls) {
  std::string rows;
  for (const CallRow& call : calls) {
    rows += "INSERT INTO calls (aoc_server, start, duration_s, number, called, amount) VALUES ('aoc:80/', " +
            Literal(call.start) + ", " + std::to_string(call.duration_seconds) + ", " + Literal(call.number) + ", " +
            Literal(call.called) + ", " + AmountLiteral(call.amount) + ");";
  }
  return rows;
}

// The store's calls, in the order stored, are the calls given, each piece
// as it was (an amount to the bit; NaN as NaN).
void ExpectReadBack(PostgresCallStore& store, const std::vector<CallRow>& calls) {
  std::vector<CallRow> read;
  int64_t last = 0;
  ASSERT_TRUE(store.ForEachStoredAfter(0, [&read](const CallRow& call) { read.push_back(call); }, &last));
  ASSERT_EQ(read.size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(read[i].start, calls[i].start) << calls[i].number;
    EXPECT_EQ(read[i].duration_seconds, calls[i].duration_seconds) << calls[i].number;
    EXPECT_EQ(read[i].number, calls[i].number);
    EXPECT_EQ(read[i].called, calls[i].called) << calls[i].number;
    EXPECT_TRUE(read[i].amount == calls[i].amount || (std::isnan(read[i].amount) && std::isnan(calls[i].amount)))
        << calls[i].number << ": " << read[i].amount;
  }
}

TEST_F(WithPostgres, AVersion1DatabaseIsUpgradedInPlaceAndItsCallsReadBackAsTheyWere) {
  const std::vector<CallRow> calls = {
      Row("2024-02-29 13:45:30", 307, "0911", 0.1 + 0.2),
      Row("2024-03-01 00:00:00", 0, "O'Brien \"x\" \\ ; DROP TABLE calls;--", 1e-7),
      Row("0100-01-01 00:00:00", 59, "0922", 12345678.9),
      Row("9999-12-31 23:59:59", 86400, "0933", std::numeric_limits<double>::max()),
      Row("2023-12-31 23:59:59", 1, "0944", std::numeric_limits<double>::denorm_min()),
      Row("2027-01-15 08:30:00", 125, "0955", std::nan("")),
      Row("2027-01-15 08:30:00", 125, "0966", 48.54),
  };
  ASSERT_EQ(pg_.Execute("calls", kVersion1Tables), "");
  const std::string rows =
      Version1Rows(calls) +
      "INSERT INTO call_conflicts (aoc_server, start, duration_s, number, called, stored_amount, delivered_amount) "
      "VALUES ('aoc:80/', '2024-02-29 13:45:30', 307, '0911', " + Literal(calls[0].called) +
      ", 0.30000000000000004, 2.5);"
      "INSERT INTO calls_file_export VALUES ('aoc:80/', '/x/calls.csv', 7, 420)";
  ASSERT_EQ(pg_.Execute("calls", rows), "");
  // A role's setting that would print float8 with 15 digits does not round
  // the amounts on their way to numeric.
  ASSERT_EQ(pg_.Execute("postgres", "ALTER DATABASE calls SET extra_float_digits = 0"), "");

  PostgresCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(Db(), "aoc:80/", &error)) << error;
  const std::string note = store.TakeNote();
  EXPECT_NE(note.find("upgraded the database's schema from version 1 to 3 (calls.start to timestamp without time "
                      "zone, calls.amount to numeric, call_conflicts.start to timestamp without time zone, "
                      "call_conflicts.stored_amount to numeric, call_conflicts.delivered_amount to numeric, the keys "
                      "led by number and start) with its 7 calls in "),
            std::string::npos)
      << note;
  // The steps of version 4 follow in the same transaction.
  EXPECT_NE(note.find("; upgraded the database's schema from version 3 to 4 (the constraint calls_duration_s_check, "
                      "the constraint calls_number_check, the index calls_aoc_server_start_idx, the key "
                      "call_conflicts_amount_key) in "),
            std::string::npos)
      << note;
  EXPECT_NE(note.find("created the tables exchanges, refused_calls in schema public"), std::string::npos) << note;
  EXPECT_EQ(pg_.Rows("calls", "SELECT version FROM schema_version"), (Texts{"4"}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT attrelid::regclass || '.' || attname || ' ' || format_type(atttypid, atttypmod) "
                              "FROM pg_attribute WHERE attname IN ('start', 'amount', 'stored_amount', "
                              "'delivered_amount') AND attrelid IN ('calls'::regclass, 'call_conflicts'::regclass) "
                              "ORDER BY 1"),
            (Texts{"call_conflicts.delivered_amount numeric", "call_conflicts.start timestamp without time zone",
                   "call_conflicts.stored_amount numeric", "calls.amount numeric",
                   "calls.start timestamp without time zone"}));
  // One key, led by number and start, serves "the calls of a number in a month".
  EXPECT_EQ(pg_.Rows("calls", "SELECT indexdef FROM pg_indexes WHERE tablename = 'calls' ORDER BY indexname"),
            (Texts{"CREATE INDEX calls_aoc_server_start_idx ON public.calls USING btree (aoc_server, start)",
                   "CREATE UNIQUE INDEX calls_key ON public.calls USING btree (number, start, called, duration_s, "
                   "aoc_server)",
                   "CREATE UNIQUE INDEX calls_pkey ON public.calls USING btree (id)"}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT amount::text FROM calls WHERE number IN ('0911', '0922', '0966') ORDER BY id"),
            (Texts{"0.30000000000000004", "12345678.9", "48.54"}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT count(*) FROM calls WHERE start >= date '2024-01-01' AND start < date "
                              "'2025-01-01'"),
            (Texts{"2"}));

  ExpectReadBack(store, calls);
  // The same calls again: held already, none stored twice, no conflict.
  EXPECT_EQ(Outcomes(store, calls), Texts(calls.size(), "stored"));
  EXPECT_EQ(StoredRows(), calls.size());
  EXPECT_EQ(pg_.Rows("calls", "SELECT stored_amount::text, delivered_amount::text, start FROM call_conflicts"),
            (Texts{"0.30000000000000004|2.5|2024-02-29 13:45:30"}));
  bool found = false;
  int64_t rowid = 0;
  int64_t size = 0;
  ASSERT_TRUE(store.ReadFileMark("/x/calls.csv", &found, &rowid, &size));
  EXPECT_TRUE(found && rowid == 7 && size == 420) << rowid << " " << size;

  // Opened again, nothing is upgraded twice.
  PostgresCallStore again;
  ASSERT_TRUE(again.Open(Db(), "aoc:80/", &error)) << error;
  EXPECT_EQ(again.TakeNote(), "");
}

TEST_F(WithPostgres, AnUpgradeThatCannotBeDoneLeavesTheTablesAsTheyWere) {
  ASSERT_EQ(pg_.Execute("calls", kVersion1Tables), "");
  // A start that is not a time cannot become a timestamp.
  ASSERT_EQ(pg_.Execute("calls", "INSERT INTO calls (aoc_server, start, duration_s, number, called, amount) VALUES "
                                 "('aoc:80/', '2024-02-29 13:45:30', 1, 'a', 'b', 1), ('aoc:80/', 'soon', 1, 'c', "
                                 "'d', 2)"),
            "");
  PostgresCallStore store;
  std::string error;
  EXPECT_FALSE(store.Open(Db(), "aoc:80/", &error));
  EXPECT_NE(error.find("cannot upgrade the database's schema from version 1 to 3: ERROR:  invalid input syntax for "
                       "type timestamp: \"soon\""),
            std::string::npos)
      << error;
  EXPECT_EQ(pg_.Rows("calls", "SELECT version FROM schema_version"), (Texts{"1"}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = "
                              "'calls'::regclass AND attname IN ('start', 'amount') ORDER BY attname"),
            (Texts{"double precision", "text"}));
  EXPECT_EQ(StoredRows(), 2u);
}

TEST_F(HostPostgres, TwoHostsStartingTogetherOnAVersion1DatabaseUpgradeItOnceAndStoreNothingTwice) {
  const std::set<std::string> keys = GeneratedKeys(300, 21);
  const int port = StartSimNamed("sim", 300, 21);
  ASSERT_GT(port, 0);
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db(), "--calls", F("calls.csv")})), 0)
      << ReadFile(F("host.err"));
  ASSERT_EQ(pg_.Execute("calls", kBackToVersion1), "");
  ASSERT_EQ(pg_.Rows("calls", "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = "
                              "'calls'::regclass AND attname = 'start'"),
            (Texts{"text"}));

  // The first keeps its calls file: the export goes on where it was.
  auto first = StartNamedHost("first", port, {"--once", "--calls", F("calls.csv")});
  auto second = StartNamedHost("second", port, {"--once"});
  EXPECT_EQ(first->Wait(milliseconds(60000)), 0) << ReadFile(F("first.log"));
  EXPECT_EQ(second->Wait(milliseconds(60000)), 0) << ReadFile(F("second.log"));
  int upgrades = 0;
  for (const std::string name : {"first", "second"}) {
    const std::string log = ReadFile(F(name + ".log"));
    const size_t at = log.find("kalvenor-host: the calls of this exchange are stored under the key \"" +
                               Server(port) + "\"; upgraded the database's schema from version 1 to 3 (");
    upgrades += at != std::string::npos ? 1 : 0;
    EXPECT_NE(log.find("poll 1 succeeded: 300 lines received, 300 calls delivered, 0 invalid, 0 dropped, 0 new, 300 "
                       "already stored"),
              std::string::npos)
        << name << "\n" << log;
  }
  EXPECT_EQ(upgrades, 1);
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(StoredKeys(Server(port)), keys);
  std::vector<std::string> csv_keys;
  std::string problem;
  ASSERT_TRUE(ParseCsvKeys(ReadFile(F("calls.csv")), &csv_keys, &problem)) << problem;
  EXPECT_EQ(csv_keys.size(), keys.size());
  EXPECT_EQ(std::set<std::string>(csv_keys.begin(), csv_keys.end()), keys);

  // A schema newer than this host's is refused: the set-up status, said in
  // the log too, and nothing written.
  ASSERT_EQ(pg_.Execute("calls", "UPDATE schema_version SET version = 5"), "");
  EXPECT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db()})), 2);
  const std::string refusal = "the database is of schema version 5, written by a newer kalvenor-host; this one knows "
                              "version 4";
  EXPECT_NE(ReadFile(F("host.err")).find(refusal), std::string::npos) << ReadFile(F("host.err"));
  EXPECT_NE(ReadFile(F("host.log")).find(refusal), std::string::npos) << ReadFile(F("host.log"));
  EXPECT_EQ(pg_.Rows("calls", "SELECT version FROM schema_version"), (Texts{"5"}));
}

TEST_F(HostPostgres, AReadersOpenTransactionDuringTheUpgradeHoldsNoReaderBehindItAndTheHostsWaitForIt) {
  const std::set<std::string> keys = GeneratedKeys(300, 23);
  const int port = StartSimNamed("sim", 300, 23);
  ASSERT_GT(port, 0);
  ASSERT_EQ(pg_.Execute("calls", kVersion1Tables), "");
  OpenReport reader(Db());
  ASSERT_EQ(reader.error(), "");
  // Named among the holders (beside another host's schema lock, for one
  // that waited on it).
  const std::string holder = "process " + std::to_string(reader.pid()) +
                             " (user postgres, application \"billing-report\", idle in transaction since ";

  // A host whose session is ended while it waits: a fault that heals, not
  // the role's to mend.
  auto lost = StartNamedHost("lost", port, {"--once"});
  EXPECT_TRUE(testing::WaitUntil(
      [this] {
        return pg_.Rows("calls", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
                                 "'kalvenor-host' AND wait_event_type = 'Lock'") == Texts{"t"};
      },
      milliseconds(30000)));
  EXPECT_EQ(lost->Wait(milliseconds(30000)), 1) << ReadFile(F("lost.log"));
  const std::string lost_log = ReadFile(F("lost.log"));
  EXPECT_NE(lost_log.find("terminating connection due to administrator command"), std::string::npos) << lost_log;
  EXPECT_EQ(lost_log.find("owner"), std::string::npos) << lost_log;

  // Two hosts start: each gives up its lock after the lock time-out, names
  // the reader, and tries again.
  auto first = StartNamedHost("first", port, {"--once", "--calls", F("calls.csv")});
  auto second = StartNamedHost("second", port, {"--once"});
  for (const std::string name : {"first", "second"}) {
    ASSERT_TRUE(testing::WaitForText(F(name + ".log"), "; trying again in ", milliseconds(30000)))
        << ReadFile(F(name + ".log"));
    const std::string log = ReadFile(F(name + ".log"));
    EXPECT_NE(log.find("canceling statement due to lock timeout"), std::string::npos) << log;
    EXPECT_NE(log.find(holder), std::string::npos) << log;
  }
  // Another reader meanwhile waits no longer than the lock time-out.
  EXPECT_EQ(pg_.Rows("calls", "SET statement_timeout = '30s'; SELECT count(*) FROM calls"), (Texts{"0"}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = "
                              "'calls'::regclass AND attname = 'start'"),
            (Texts{"text"}));

  // A host stopped while it waits ends as a stop does.
  auto stopped = StartNamedHost("stopped", port, {"--once"});
  ASSERT_TRUE(testing::WaitForText(F("stopped.log"), "; trying again in ", milliseconds(30000)));
  stopped->Signal(SIGTERM);
  EXPECT_EQ(stopped->Wait(milliseconds(30000)), 0) << ReadFile(F("stopped.log"));
  EXPECT_NE(ReadFile(F("stopped.log")).find("kalvenor-host: stopped before the database could be reached"),
            std::string::npos)
      << ReadFile(F("stopped.log"));

  EXPECT_TRUE(reader.Commit());
  EXPECT_EQ(first->Wait(milliseconds(120000)), 0) << ReadFile(F("first.log"));
  EXPECT_EQ(second->Wait(milliseconds(120000)), 0) << ReadFile(F("second.log"));
  int upgrades = 0;
  for (const std::string name : {"first", "second"}) {
    upgrades += ReadFile(F(name + ".log")).find("upgraded the database's schema from version 1 to 3") !=
                std::string::npos;
  }
  EXPECT_EQ(upgrades, 1);
  EXPECT_EQ(pg_.Rows("calls", "SELECT version FROM schema_version"), (Texts{"4"}));
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(StoredKeys(Server(port)), keys);
}

}  // namespace
}  // namespace kalvenor::host
