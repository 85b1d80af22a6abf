// How the PostgreSQL store keys an exchange and where its tables are, with
// a server the test starts: one key per exchange whichever host writes it,
// no query (and so no token) in a key, and the tables in one schema whatever
// the role's search_path.
#include <optional>
#include <string>
#include <vector>

#include "tests/host/e2e/postgres_fixture.h"
#include "tests/host/e2e/postgres_versions.h"

namespace kalvenor::host {
namespace {

class PostgresKeys : public HostPostgres {
 protected:
  // One poll of a host of its own log into db; its exit status.
  int RunOnce(const std::string& name, int port, const std::string& db, std::vector<std::string> more = {}) {
    more.push_back("--once");
    const std::vector<std::string> args =
        WithDefaults({"--server", "127.0.0.1", "--port", std::to_string(port), "--interval", "0", "--tick-ms", "20",
                      "--log", F(name + ".log"), "--db", db},
                     more);
    testing::Process host(kHost, args, testing::CleanEnvironment(), F(name + ".out"), F(name + ".err"));
    return host.Wait(milliseconds(30000)).value_or(-1);
  }
  std::string Log(const std::string& name) { return ReadFile(F(name + ".log")); }
  std::string Err(const std::string& name) { return ReadFile(F(name + ".err")); }
  std::string Count(const std::string& sql) { return pg_.Rows("calls", sql).at(0); }
  // The guide's grants on the tables in public.
  static std::string GuideGrants(const std::string& role) {
    return "GRANT CONNECT ON DATABASE calls TO " + role + "; GRANT USAGE ON SCHEMA public TO " + role +
           "; GRANT SELECT, INSERT ON calls TO " + role + "; GRANT SELECT, INSERT, UPDATE ON calls_file_export TO " +
           role + "; GRANT SELECT, INSERT ON call_conflicts TO " + role + "; GRANT SELECT ON schema_version TO " +
           role + "; GRANT SELECT, INSERT ON exchanges TO " + role + "; GRANT SELECT, INSERT ON refused_calls TO " + role;
  }
  std::string As(const std::string& role) const { return "host=" + pg_.folder() + " dbname=calls user=" + role; }
};

TEST_F(PostgresKeys, AHostWithoutANameStoresUnderTheNameAnotherHostGaveItsUrlAndAnotherNameIsRefused) {
  const std::set<std::string> keys = GeneratedKeys(300, 11);
  const int port = StartSimNamed("sim", 300, 11);
  ASSERT_GT(port, 0);
  ASSERT_EQ(RunOnce("a1", port, Db()), 0) << Err("a1");
  EXPECT_NE(Log("a1").find("300 new, 0 already stored"), std::string::npos) << Log("a1");
  ASSERT_EQ(RunOnce("b", port, Db(), {"--exchange", "zg-1"}), 0) << Err("b");
  EXPECT_NE(Log("b").find("recorded the exchange \"zg-1\" for " + Server(port)), std::string::npos) << Log("b");
  EXPECT_NE(Log("b").find("moved 300 calls"), std::string::npos) << Log("b");
  // A again, still without a name: it finds the name for its URL.
  ASSERT_EQ(RunOnce("a2", port, Db()), 0) << Err("a2");
  const std::string again = Log("a2");
  EXPECT_NE(again.find("the URL " + Server(port) + " belongs to the exchange \"zg-1\" in the database"),
            std::string::npos)
      << again;
  EXPECT_NE(again.find("stored under the key \"zg-1\""), std::string::npos) << again;
  EXPECT_NE(again.find("0 new, 300 already stored"), std::string::npos) << again;
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(StoredKeys("zg-1"), keys);
  EXPECT_EQ(pg_.Rows("calls", "SELECT url || ' ' || name FROM exchanges"), (Texts{Server(port) + " zg-1"}));
  // A host given another name for the same URL is refused with both.
  EXPECT_EQ(RunOnce("c", port, Db(), {"--exchange", "zg-2"}), 2);
  EXPECT_NE(Err("c").find("the exchange at " + Server(port) + " is named \"zg-1\" in the database, and its calls are "
                          "stored under that key, not under \"zg-2\": give --exchange \"zg-1\""),
            std::string::npos)
      << Err("c");
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(Count("SELECT count(*) FROM exchanges"), "1");
}

TEST_F(PostgresKeys, CallsStoredUnderAnotherKeyAreNotStoredAgainAndTheRefusalNamesBothKeys) {
  const std::set<std::string> keys = GeneratedKeys(300, 14);
  const int port = StartSimNamed("sim", 300, 14);
  ASSERT_GT(port, 0);
  ASSERT_EQ(RunOnce("first", port, Db()), 0) << Err("first");
  // As if a host had stored them under another name of the same server,
  // with no record of it in exchanges.
  ASSERT_EQ(pg_.Execute("calls", "UPDATE calls SET aoc_server = 'pbx-old'"), "");
  EXPECT_EQ(RunOnce("again", port, Db()), 1);
  const std::string refusal = "100 of 100 calls of the batch are stored already under the key \"pbx-old\", and this "
                              "host's key \"" + Server(port) + "\" holds none: one exchange under two keys, so "
                              "nothing is stored; give --exchange \"pbx-old\"";
  EXPECT_NE(Log("again").find(refusal), std::string::npos) << Log("again");
  EXPECT_EQ(StoredRows(), keys.size());
  EXPECT_EQ(StoredKeys("pbx-old"), keys);
  // Under that name it stores nothing twice; a URL as the other key asks
  // for a name for both.
  ASSERT_EQ(RunOnce("named", port, Db(), {"--exchange", "pbx-old"}), 0) << Err("named");
  EXPECT_NE(Log("named").find("0 new, 300 already stored"), std::string::npos) << Log("named");
  ASSERT_EQ(pg_.Execute("calls", "DELETE FROM exchanges; UPDATE calls SET aoc_server = 'http://pbx.example:80/'"), "");
  EXPECT_EQ(RunOnce("url", port, Db()), 1);
  EXPECT_NE(Log("url").find("under the key \"http://pbx.example:80/\", and this host's key \"" + Server(port) +
                            "\" holds none: one exchange under two keys, so nothing is stored; give this host and "
                            "the one that polls http://pbx.example:80/ one --exchange name"),
            std::string::npos)
      << Log("url");
  EXPECT_EQ(StoredRows(), keys.size());
}

TEST_F(PostgresKeys, TheQueryIsNoPartOfTheKeyAndRowsOfVersion2KeyedWithItMoveInTheUpgrade) {
  const std::set<std::string> keys = GeneratedKeys(200, 12);
  const int port = StartSimNamed("sim", 200, 12);
  ASSERT_GT(port, 0);
  ASSERT_EQ(RunOnce("first", port, Db()), 0) << Err("first");
  // The tables as a host of version 2 left them after a poll with a token
  // in the query: the calls keyed with it, one of them under both keys.
  const std::string with_query = Server(port) + "?day=1&apikey=s3cret";
  ASSERT_EQ(pg_.Execute("calls",
                        std::string(kBackToVersion3) + "UPDATE calls SET aoc_server = '" + with_query +
                            "'; INSERT INTO calls (aoc_server, start, duration_s, number, called, amount) SELECT '" +
                            Server(port) +
                            "', start, duration_s, number, called, amount FROM calls ORDER BY id LIMIT 1;"
                            "DROP TABLE exchanges; ALTER TABLE schema_version DROP CONSTRAINT schema_version_pkey;"
                            "UPDATE schema_version SET version = 2"),
            "");
  ASSERT_EQ(RunOnce("second", port, Db(), {"--path", "/?day=1&apikey=s3cret", "--metrics", F("m.prom")}), 0)
      << Err("second");
  const std::string log = Log("second");
  EXPECT_NE(log.find("upgraded the database's schema to version 3 (schema_version keyed, the rows of " + Server(port) +
                     " with a query moved to it but 1 stored under both, kept under \"" + Server(port) + "?...\")"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("moved 199 calls"), std::string::npos) << log;
  EXPECT_NE(log.find("0 new, 200 already stored"), std::string::npos) << log;
  EXPECT_EQ(StoredKeys(Server(port)), keys);
  // The store's line names keys without the query (the start line shows
  // the settings as given).
  const size_t line = log.find("the calls of this exchange are stored under the key");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_EQ(log.substr(line, log.find('\n', line) - line).find("s3cret"), std::string::npos) << log;
  EXPECT_EQ(Count("SELECT count(*) FROM calls WHERE aoc_server LIKE '%s3cret%'"), "0");
  EXPECT_EQ(StoredKeys(Server(port) + "?...").size(), 1U);
  EXPECT_EQ(ReadFile(F("m.prom")).find("s3cret"), std::string::npos) << ReadFile(F("m.prom"));
  EXPECT_NE(ReadFile(F("m.prom")).find("exchange=\"" + Server(port) + "\""), std::string::npos)
      << ReadFile(F("m.prom"));
  EXPECT_EQ(pg_.Rows("calls", "SELECT version FROM schema_version"), (Texts{"4"}));
  EXPECT_EQ(pg_.Rows("calls", "SELECT indisprimary FROM pg_index WHERE indrelid = 'schema_version'::regclass"),
            (Texts{"t"}));
  // A later poll with another query is the same exchange.
  ASSERT_EQ(RunOnce("third", port, Db(), {"--path", "/?day=2"}), 0) << Err("third");
  EXPECT_NE(Log("third").find("0 new, 200 already stored"), std::string::npos) << Log("third");
}

TEST_F(PostgresKeys, ARoleSearchPathMovesNoTablesAndTablesInAnotherSchemaAreRefusedWithBothNames) {
  const std::set<std::string> keys = GeneratedKeys(100, 13);
  const int port = StartSimNamed("sim", 100, 13);
  ASSERT_GT(port, 0);
  ASSERT_EQ(RunOnce("owner", port, Db()), 0) << Err("owner");
  EXPECT_NE(Log("owner").find("created the tables calls, calls_file_export, call_conflicts, schema_version, exchanges, "
                              "refused_calls in schema public"),
            std::string::npos)
      << Log("owner");
  // A role that owns a second schema and searches it first; another with
  // the guide's rights only, whose search_path names no schema it may use.
  ASSERT_EQ(pg_.Execute("calls", "CREATE ROLE kalvenor_own LOGIN; CREATE ROLE kalvenor_guide LOGIN;"
                                 "REVOKE ALL ON DATABASE calls FROM PUBLIC; REVOKE CREATE ON SCHEMA public FROM PUBLIC;"
                                 "CREATE SCHEMA elsewhere AUTHORIZATION kalvenor_own;"
                                 "ALTER ROLE kalvenor_own SET search_path = elsewhere;"
                                 "ALTER ROLE kalvenor_guide SET search_path = elsewhere;" +
                                     GuideGrants("kalvenor_own") + ";" + GuideGrants("kalvenor_guide")),
            "");
  for (const std::string role : {"kalvenor_own", "kalvenor_guide"}) {
    ASSERT_EQ(RunOnce(role, port, As(role)), 0) << Err(role);
    EXPECT_NE(Log(role).find("0 new, 100 already stored"), std::string::npos) << Log(role);
    EXPECT_EQ(Log(role).find("created the tables"), std::string::npos) << Log(role);
  }
  EXPECT_EQ(Count("SELECT count(*) FROM pg_tables WHERE schemaname = 'elsewhere'"), "0");
  EXPECT_EQ(StoredRows(), keys.size());

  // The tables moved to the second schema: the host looking in public
  // refuses with both names, and finds them when told the schema.
  ASSERT_EQ(pg_.Execute("calls", "ALTER TABLE calls SET SCHEMA elsewhere; ALTER TABLE calls_file_export SET SCHEMA "
                                 "elsewhere; ALTER TABLE call_conflicts SET SCHEMA elsewhere; ALTER TABLE "
                                 "schema_version SET SCHEMA elsewhere; ALTER TABLE exchanges SET SCHEMA elsewhere; "
                                 "ALTER TABLE refused_calls SET SCHEMA elsewhere"),
            "");
  for (const std::string& db : {Db(), As("kalvenor_own")}) {
    EXPECT_EQ(RunOnce("public", port, db), 2) << db;
    EXPECT_NE(Err("public").find("the host's tables are in schema elsewhere of this database, not in schema public "
                                 "where this host uses and creates them: set --db-schema elsewhere"),
              std::string::npos)
        << db << "\n" << Err("public");
  }
  EXPECT_EQ(Count("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");
  ASSERT_EQ(RunOnce("told", port, Db(), {"--db-schema", "elsewhere"}), 0) << Err("told");
  EXPECT_NE(Log("told").find("0 new, 100 already stored"), std::string::npos) << Log("told");
  // A schema that does not exist, and a name that is not plain.
  EXPECT_EQ(RunOnce("none", port, Db(), {"--db-schema", "nowhere"}), 2);
  EXPECT_NE(Err("none").find("the host's tables are in schema elsewhere of this database, not in schema nowhere"),
            std::string::npos)
      << Err("none");
  EXPECT_EQ(RunOnce("bad", port, Db(), {"--db-schema", "Else where"}), 2);
  EXPECT_NE(Err("bad").find("--db-schema takes a plain schema name"), std::string::npos) << Err("bad");
}

TEST_F(PostgresKeys, TheGuidesRightsAloneOnAnEmptyDatabaseSayTheTablesAreNotThereAndCannotBeCreated) {
  ASSERT_EQ(pg_.Execute("calls", "CREATE ROLE kalvenor_guide LOGIN; REVOKE ALL ON DATABASE calls FROM PUBLIC;"
                                 "REVOKE CREATE ON SCHEMA public FROM PUBLIC; GRANT CONNECT ON DATABASE calls TO "
                                 "kalvenor_guide; GRANT USAGE ON SCHEMA public TO kalvenor_guide;"
                                 "CREATE SCHEMA empty; ALTER ROLE kalvenor_guide SET search_path = nosuch"),
            "");
  const ClosedPort closed;
  EXPECT_EQ(RunOnce("guide", closed.port(), As("kalvenor_guide")), 2);
  EXPECT_NE(Err("guide").find("the tables calls, calls_file_export, call_conflicts, schema_version, exchanges, refused_calls "
                              "are not "
                              "in schema public and cannot be created there: ERROR:  permission denied for schema "
                              "public"),
            std::string::npos)
      << Err("guide");
  // An empty schema that exists is no refusal of its own: only the rights.
  EXPECT_EQ(RunOnce("empty", closed.port(), As("kalvenor_guide"), {"--db-schema", "empty"}), 2);
  EXPECT_NE(Err("empty").find("are not in schema empty and cannot be created there"), std::string::npos)
      << Err("empty");
}

}  // namespace
}  // namespace kalvenor::host
