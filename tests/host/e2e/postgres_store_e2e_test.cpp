// The PostgreSQL store against a server the test starts: each call once per
// server, texts of another encoding, tables and rights that are not the
// host's, and connection strings and servers the host refuses or waits for.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/e2e/postgres_fixture.h"

namespace kalvenor::host {
namespace {

TEST_F(WithPostgres, StoreHoldsEachCallOncePerServerAndReportsConflicts) {
  PostgresCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(Db(), "aoc-a:80/", &error)) << error;
  // Texts that an array literal must quote come back as they were sent.
  const std::string hostile = "a\"b\\c,{NULL} '); DROP TABLE calls;--";
  EXPECT_EQ(Outcomes(store, {Call("0911", 1.5), Call("0922", std::nan("")), Call(hostile, 3), Call("NULL", 4)}),
            (Texts{"new", "new", "new", "new"}));
  EXPECT_EQ(Outcomes(store, {Call("0911", 1.5), Call("0922", std::nan("")), Call("0933", 1)}),
            (Texts{"stored", "stored", "new"}))
      << "NaN is stored as NULL";
  EXPECT_EQ(Outcomes(store, {Call("0911", 2.25), Call("0922", 0.5)}), (Texts{"conflict 1.5", "conflict null"}));
  EXPECT_EQ(Outcomes(store, {Call("0911", std::nan(""))}), (Texts{"conflict 1.5"}));
  EXPECT_EQ(Outcomes(store, {Call("0911", 2.25)}), (Texts{"conflict 1.5"})) << "seen again";
  EXPECT_EQ(pg_.Rows("calls", "SELECT number, amount FROM calls WHERE number NOT LIKE '09%' ORDER BY id"),
            (Texts{hostile + "|3", "NULL|4"}));
  // Each conflicting delivery is kept once, the stored row as it was.
  EXPECT_EQ(pg_.Rows("calls", "SELECT number, coalesce(stored_amount::text, 'null'), "
                              "coalesce(delivered_amount::text, 'null'), delivered_at > now() - interval '1 hour' "
                              "FROM call_conflicts ORDER BY id"),
            (Texts{"0911|1.5|2.25|t", "0922|null|0.5|t", "0911|1.5|null|t"}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT amount FROM calls WHERE number = '0911'"), (Texts{"1.5"}));

  // The same call from another AOC server is another call.
  PostgresCallStore other;
  ASSERT_TRUE(other.Open(Db(), "aoc-b:80/", &error)) << error;
  EXPECT_EQ(Outcomes(other, {Call("0911", 1.5)}), (Texts{"new"}));
  EXPECT_EQ(StoredRows(), 6u);

  // A connection that was lost is made again for the next batch, and said.
  EXPECT_EQ(pg_.Execute("calls", "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                 "WHERE application_name = 'kalvenor-host' AND pid <> pg_backend_pid()"),
            "");
  EXPECT_EQ(Outcomes(store, {Call("0944", 1), Call("0911", 1.5)}), (Texts{"new", "stored"}));
  EXPECT_NE(store.TakeNote().find("connected again"), std::string::npos);
  EXPECT_EQ(StoredRows(), 7u);
}

TEST_F(WithPostgres, TextsReadBackAsSentFromADatabaseOfAnotherEncoding) {
  ASSERT_EQ(pg_.Execute("postgres", "CREATE DATABASE win ENCODING 'WIN1250' LC_COLLATE 'C' LC_CTYPE 'C' "
                                    "TEMPLATE template0"),
            "");
  // A setting of the database's own does not change what the host speaks.
  ASSERT_EQ(pg_.Execute("postgres", "ALTER DATABASE win SET client_encoding = 'LATIN2'"), "");
  const std::string number = "\xC5\xA0\xC5\xA1\xC4\x8D\xC4\x87\xC5\xBE\xC4\x91\xC5\xBD\xC4\x8C";  // ŠščćžđŽČ
  PostgresCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(pg_.Conninfo("win"), "aoc:80/", &error)) << error;
  EXPECT_EQ(Outcomes(store, {Call(number, 1.5)}), (Texts{"new"}));
  EXPECT_EQ(Outcomes(store, {Call(number, 1.5)}), (Texts{"stored"}));
  // In the database: the letters in its own encoding, the same letters.
  EXPECT_EQ(pg_.Rows("win", "SELECT encode(convert_to(number, 'UTF8'), 'hex'), encode(convert_to(called, 'UTF8'), "
                            "'hex'), encode(convert_to(number, 'WIN1250'), 'hex') FROM calls"),
            (Texts{"c5a0c5a1c48dc487c5bec491c5bdc48c|3031c5a1|8a9ae8e69ef08ec8"}));
  std::string read;
  int64_t last = 0;
  ASSERT_TRUE(store.ForEachStoredAfter(0, [&read](const CallRow& call) { read = call.number + "|" + call.called; },
                                       &last));
  EXPECT_EQ(read, number + "|01\xC5\xA1");
}

TEST_F(WithPostgres, TablesThatAreNotTheHostsAreRefusedAtStart) {
  const std::string good_export =
      "CREATE TABLE calls_file_export (aoc_server text NOT NULL, file text NOT NULL, last_id bigint NOT NULL, "
      "size bigint NOT NULL, PRIMARY KEY (aoc_server, file));";
  const std::string columns =
      "id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, aoc_server text NOT NULL, start timestamp NOT NULL, "
      "duration_s bigint NOT NULL, number text NOT NULL, called text NOT NULL, ";
  struct Case {
    std::string sql;
    std::string problem;
  };
  const Case cases[] = {
      {"CREATE TABLE calls (start text NOT NULL, duration_s bigint NOT NULL, number text NOT NULL, called text "
       "NOT NULL, amount real, PRIMARY KEY (number, called, start, duration_s));" + good_export,
       "has no column \"id bigint not null generated\""},
      {"CREATE TABLE calls (" + columns + "amount text, UNIQUE (aoc_server, number, called, start, duration_s));" +
           good_export,
       "has no column \"amount numeric\""},
      {"CREATE TABLE calls (" + columns + "amount numeric, UNIQUE (number, called, start, duration_s));" +
           good_export,
       "calls is not the one kalvenor-host made: it has no unique key on (aoc_server,called,duration_s,number,start)"},
      {"CREATE TABLE calls_file_export (aoc_server text NOT NULL, file text NOT NULL, last_id bigint NOT NULL, "
       "size bigint NOT NULL);",
       "calls_file_export is not the one kalvenor-host made: it has no unique key on (aoc_server,file)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string database = "wrong" + std::to_string(n++);
    ASSERT_EQ(pg_.Execute("postgres", "CREATE DATABASE " + database), "");
    ASSERT_EQ(pg_.Execute(database, c.sql), "") << c.sql;
    PostgresCallStore store;
    std::string error;
    EXPECT_FALSE(store.Open(pg_.Conninfo(database), "aoc:80/", &error)) << c.sql;
    EXPECT_NE(error.find(c.problem), std::string::npos) << c.sql << "\n" << error;
  }
  // The host stops with the set-up status, and the tables it made are
  // accepted when they are there.
  const ClosedPort closed;
  ASSERT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", pg_.Conninfo("wrong1")})), 2);
  EXPECT_NE(ReadFile(F("host.err")).find("has no column \"amount numeric\""), std::string::npos)
      << ReadFile(F("host.err"));
  PostgresCallStore first;
  PostgresCallStore second;
  std::string error;
  ASSERT_TRUE(first.Open(Db(), "aoc:80/", &error)) << error;
  EXPECT_TRUE(second.Open(Db(), "aoc:80/", &error)) << error;
  EXPECT_EQ(pg_.Rows("calls", "SELECT version FROM schema_version"), (std::vector<std::string>{"4"}));
  // A schema of a newer host is refused, not written into.
  ASSERT_EQ(pg_.Execute("calls", "UPDATE schema_version SET version = 5"), "");
  PostgresCallStore older;
  EXPECT_FALSE(older.Open(Db(), "aoc:80/", &error));
  EXPECT_NE(error.find("the database is of schema version 5, written by a newer kalvenor-host; this one knows "
                       "version 4"),
            std::string::npos)
      << error;
}

TEST_F(WithPostgres, ARoleWithOnlyTheDocumentedRightsCanStoreAndOneWithoutInsertIsRefused) {
  PostgresCallStore owner;
  std::string error;
  ASSERT_TRUE(owner.Open(Db(), "aoc:80/", &error)) << error;
  ASSERT_EQ(pg_.Execute("calls",
                        "CREATE ROLE kalvenor_host LOGIN; CREATE ROLE kalvenor_reader LOGIN;"
                        "REVOKE ALL ON DATABASE calls FROM PUBLIC; REVOKE ALL ON SCHEMA public FROM PUBLIC;"
                        "GRANT CONNECT ON DATABASE calls TO kalvenor_host, kalvenor_reader;"
                        "GRANT USAGE ON SCHEMA public TO kalvenor_host, kalvenor_reader;"
                        "GRANT SELECT, INSERT ON calls TO kalvenor_host;"
                        "GRANT SELECT, INSERT, UPDATE ON calls_file_export TO kalvenor_host;"
                        "GRANT SELECT, INSERT ON call_conflicts TO kalvenor_host;"
                        "GRANT SELECT ON schema_version TO kalvenor_host;"
                        "GRANT SELECT, INSERT ON exchanges TO kalvenor_host;"
                        "GRANT SELECT, INSERT ON refused_calls TO kalvenor_host;"
                        "GRANT SELECT ON calls, calls_file_export, call_conflicts TO kalvenor_reader;"),
            "");
  const std::string host = "host=" + pg_.folder() + " dbname=calls user=";
  PostgresCallStore store;
  ASSERT_TRUE(store.Open(host + "kalvenor_host", "aoc:80/", &error)) << error;
  EXPECT_EQ(Outcomes(store, {Call("0911", 1.5)}), (Texts{"new"}));
  EXPECT_EQ(Outcomes(store, {Call("0911", 2)}), (Texts{"conflict 1.5"}));
  EXPECT_TRUE(store.WriteFileMark("/x.csv", 1, 10)) << store.LastError();
  EXPECT_TRUE(store.WriteFileMark("/x.csv", 2, 20)) << store.LastError();

  PostgresCallStore reader;
  EXPECT_FALSE(reader.Open(host + "kalvenor_reader", "aoc:80/", &error));
  // The refusal names every right that is missing, and only those.
  EXPECT_NE(error.find("the role lacks the rights INSERT on calls, INSERT on calls_file_export, UPDATE on "
                       "calls_file_export, INSERT on call_conflicts, SELECT on schema_version, SELECT on exchanges, INSERT on "
                       "exchanges, SELECT on refused_calls, INSERT on refused_calls ("),
            std::string::npos)
      << error;
  EXPECT_EQ(pg_.Rows("calls", "SELECT aoc_server, number, stored_amount, delivered_amount FROM call_conflicts"),
            (std::vector<std::string>{"aoc:80/|0911|1.5|2"}));
}

TEST(PostgresConnection, AStringThatHoldsAPasswordIsRefusedAndTheHostExitsWithTheSetUpStatus) {
  testing::TempDir dir;
  const char* const forms[] = {
      "postgresql://ana:s3cret@localhost/calls",
      "postgres:///calls?host=/tmp&password=s3cret",
      "host=/tmp dbname=calls password=s3cret",
      "password = 's3cret' dbname=calls",
      "host=/tmp dbname=calls sslpassword=s3cret",
      "postgresql:///calls?host=/tmp&sslpassword=s3cret",
      "host=/tmp dbname='host=/tmp password=s3cret'",
      "dbname='postgresql://ana:s3cret@localhost/calls'",
  };
  for (const char* form : forms) {
    PostgresCallStore store;
    std::string error;
    EXPECT_FALSE(store.Open(form, "aoc:80/", &error)) << form;
    EXPECT_NE(error.find("the database connection string holds a"), std::string::npos) << form << ": " << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << form << ": " << error;

    testing::Process host(kHost, {"--server", "127.0.0.1", "--once", "--db", form}, testing::CleanEnvironment(),
                          dir.File("out"), dir.File("err"));
    EXPECT_EQ(host.Wait(milliseconds(30000)), 2) << form;
    const std::string err = ReadFile(dir.File("err"));
    EXPECT_NE(err.find("the database connection string holds a"), std::string::npos) << form << ": " << err;
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << form << ": " << err;
  }
}

TEST(PostgresConnection, AnUnreachableDatabaseIsTriedAgainAndAStopEndsTheWaiting) {
  testing::TempDir dir;
  const std::string db = "host=" + dir.File("none") + " dbname=calls";
  testing::Process host(kHost, {"--server", "127.0.0.1", "--once", "--log", dir.File("host.log"), "--db", db},
                        testing::CleanEnvironment(), dir.File("out"), dir.File("err"));
  // The first pause is 1 s, the next 2 s: the second try is logged.
  ASSERT_TRUE(testing::WaitForText(dir.File("host.log"), "; trying again in 2 s", milliseconds(30000)))
      << ReadFile(dir.File("host.log"));
  host.Signal(SIGTERM);
  EXPECT_EQ(host.Wait(milliseconds(30000)), 0);
  const std::string log = ReadFile(dir.File("host.log"));
  EXPECT_NE(log.find("kalvenor-host: cannot connect to the database " + db), std::string::npos) << log;
  EXPECT_NE(log.find("No such file or directory"), std::string::npos) << log;
  EXPECT_NE(log.find("; trying again in 1 s\n"), std::string::npos) << log;
  EXPECT_NE(log.find("kalvenor-host: stopped before the database could be reached"), std::string::npos) << log;
}

}  // namespace
}  // namespace kalvenor::host
