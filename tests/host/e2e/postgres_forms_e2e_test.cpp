// The forms of schema version 4 against a server the test starts: the
// constraints of calls, its index on (aoc_server, start), the key of
// call_conflicts and the table refused_calls, in a new database and
// reached by the upgrade from version 3 (repeated conflicts deleted, a row
// that breaks a constraint refused with its name, a reader's lock waited
// for); a database of this version without one of them refused; and the
// database's encoding, checked at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/e2e/postgres_fixture.h"
#include "tests/host/e2e/postgres_versions.h"

namespace kalvenor::host {
namespace {

// The constraints and indexes of the host's tables, as the server writes
// them, so that two databases' forms compare as texts.
constexpr char kForms[] =
    "SELECT conrelid::regclass || ' ' || conname || ' ' || pg_get_constraintdef(oid) FROM pg_constraint"
    " WHERE connamespace = 'public'::regnamespace"
    " UNION ALL SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1";
// Every row of calls and call_conflicts, with its id.
constexpr char kAllCalls[] =
    "SELECT id, aoc_server, start, duration_s, number, called, amount FROM calls ORDER BY id";
// The cast keeps the scale an amount was written with, so 2.25 and 2.250, equal as numbers, read
// as different texts and a row can be told from its repeat. coalesce gives a NULL amount a text of
// its own.
constexpr char kAllConflicts[] =
    "SELECT id, number, coalesce(delivered_amount::text, 'null') FROM call_conflicts ORDER BY id";

// Conflicts as a host of version 3 could leave them when two hosts
// delivered the same key and amount at once: rows that repeat one (1.5 and
// 1.50 are one amount, NULL and NULL too), beside rows of other amounts.
std::string RepeatedConflicts(const std::string& server) {
  // Inserted in this order into an empty table, the rows get the ids 1 to 7. By number and amount
  // they are four groups: 0911 with 2.25 (ids 1, 2, 6), 0911 with 3 (id 3), 0922 with NULL (ids 4,
  // 5) and 0922 with 0.5 (id 7). Three rows are thus repeats.
  const std::pair<const char*, const char*> rows[] = {{"0911", "2.25"}, {"0911", "2.250"}, {"0911", "3"},
                                                      {"0922", "NULL"}, {"0922", "NULL"},  {"0911", "2.25"},
                                                      {"0922", "0.5"}};
  std::string sql;
  for (const auto& [number, amount] : rows) {
    // The amount is joined in without quotes, so that "NULL" becomes SQL's NULL and not a text.
    // The other key columns are the same in each row; number and amount alone decide what repeats
    // what.
    sql += "INSERT INTO call_conflicts (aoc_server, start, duration_s, number, called, stored_amount, "
           "delivered_amount) VALUES ('" + server + "', '2024-02-29 13:45:30', 307, '" + number +
           "', '01\xC5\xA1', 1, " + amount + ");";
  }
  return sql;
}

// A database of version 3 named name, with calls, a file mark, an
// exchange and repeated conflicts.
void MakeVersion3(PgServer& pg, const std::string& name) {
  // The ASSERT macros return from the function they stand in, which is why this helper returns
  // void and hands nothing back.
  ASSERT_EQ(pg.Execute("postgres", "CREATE DATABASE " + name), "");
  PostgresCallStore store;
  std::string error;
  // Opening the empty database creates the tables in the current form; they are turned back to
  // version 3 further down, once the store has written its rows.
  ASSERT_TRUE(store.Open(pg.Conninfo(name), "aoc:80/", &error)) << error;
  // Call gives each row the same start, duration and called party, so the number alone makes three
  // keys. The amounts are ones an upgrade could disturb: a plain one, NaN, and 0.1 + 0.2, which as
  // a double is not exactly 0.3.
  ASSERT_EQ(Outcomes(store, {Call("0911", 1.5), Call("0922", std::nan("")), Call("0933", 0.1 + 0.2)}),
            (Texts{"new", "new", "new"}));
  ASSERT_TRUE(store.WriteFileMark("/x/calls.csv", 3, 120)) << store.LastError();
  // The order within this text matters: the tables go back to version 3 first, because the unique
  // key of version 4 would refuse the repeated conflicts inserted next.
  ASSERT_EQ(pg.Execute(name, std::string(kBackToVersion3) + RepeatedConflicts("aoc:80/") +
                                 "INSERT INTO exchanges VALUES ('http://aoc/', 'zg-1')"),
            "");
}

// Rows are read before and after the upgrade and compared as texts, then the upgraded database's
// constraints and indexes are compared with those of a database this version makes from nothing.
TEST_F(WithPostgres, AVersion3DatabaseIsUpgradedToTheFormsOfANewOneKeepingEveryCallAndOneOfEachConflict) {
  MakeVersion3(pg_, "old");
  // Taken before the upgrade, ids included, so that a row deleted and written again would show as
  // a difference even with the same values.
  const Texts calls = pg_.Rows("old", kAllCalls);
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_EQ(pg_.Rows("old", kAllConflicts),
            (Texts{"1|0911|2.25", "2|0911|2.250", "3|0911|3", "4|0922|null", "5|0922|null", "6|0911|2.25",
                   "7|0922|0.5"}));

  PostgresCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(pg_.Conninfo("old"), "aoc:80/", &error)) << error;
  const std::string note = store.TakeNote();
  // The text searched for ends at ") in " because what follows it is not fixed. The 3 deleted rows
  // are the 7 inserted less one kept for each of the 4 groups.
  EXPECT_NE(note.find("upgraded the database's schema from version 3 to 4 (the constraint calls_duration_s_check, "
                      "the constraint calls_number_check, the index calls_aoc_server_start_idx, the key "
                      "call_conflicts_amount_key; deleted 3 rows of call_conflicts that repeated a row of the key "
                      "call_conflicts_amount_key (the one of the lowest id kept)) in "),
            std::string::npos)
      << note;
  EXPECT_NE(note.find("created the tables refused_calls in schema public"), std::string::npos) << note;
  EXPECT_EQ(pg_.Rows("old", "SELECT version FROM schema_version"), (Texts{"4"}));
  EXPECT_EQ(pg_.Rows("old", kAllCalls), calls);
  // The lowest id of each group stays: 1 of {1, 2, 6}, 3 alone, 4 of {4, 5} and 7 alone. Row 1
  // also shows which spelling of the amount survives, 2.25 and not 2.250.
  EXPECT_EQ(pg_.Rows("old", kAllConflicts), (Texts{"1|0911|2.25", "3|0911|3", "4|0922|null", "7|0922|0.5"}));
  EXPECT_EQ(pg_.Rows("old", "SELECT aoc_server, file, last_id, size FROM calls_file_export"),
            (Texts{"aoc:80/|/x/calls.csv|3|120"}));
  EXPECT_EQ(pg_.Rows("old", "SELECT url, name FROM exchanges"), (Texts{"http://aoc/|zg-1"}));

  // The forms are those of a database made new by this version.
  PostgresCallStore fresh;
  ASSERT_TRUE(fresh.Open(Db(), "aoc:80/", &error)) << error;
  const Texts forms = pg_.Rows("calls", kForms);
  EXPECT_EQ(pg_.Rows("old", kForms), forms);
  // Equal lists prove just that both ways lead to the same forms; this looks for the key itself,
  // with NULLS NOT DISTINCT, so that two databases lacking it alike would fail.
  EXPECT_NE(std::find(forms.begin(), forms.end(),
                      "call_conflicts call_conflicts_amount_key UNIQUE NULLS NOT DISTINCT (number, start, called, "
                      "duration_s, aoc_server, delivered_amount)"),
            forms.end());
  // The store goes on: the same calls are held, a new one is stored.
  EXPECT_EQ(Outcomes(store, {Call("0911", 1.5), Call("0944", 2)}), (Texts{"stored", "new"}));
  // A further open of the upgraded database has nothing to upgrade or create, so it leaves no
  // note.
  PostgresCallStore again;
  ASSERT_TRUE(again.Open(pg_.Conninfo("old"), "aoc:80/", &error)) << error;
  EXPECT_EQ(again.TakeNote(), "");
}

// The host runs beside the test here: its upgrade must first fail on the reader's lock, then
// succeed in the same process after the reader commits.
TEST_F(HostPostgres, TheUpgradeFromVersion3WaitsForAReadersTransactionNamingItAndThenTakesPlace) {
  const int port = StartSimNamed("sim", 50, 31);
  ASSERT_GT(port, 0);
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", Db()})), 0) << ReadFile(F("host.err"));
  ASSERT_EQ(pg_.Execute("calls", kBackToVersion3), "");
  // Opened after the tables are turned back, not before: reading calls takes a lock that
  // PostgreSQL keeps until the transaction ends, and changing the table's constraints would have
  // to wait for it.
  OpenReport reader(Db());
  ASSERT_EQ(reader.error(), "");

  // Started without waiting for its end, since the test has to release the lock while the host is
  // still running. With --once it ends by itself after the upgrade and one poll.
  auto host = StartNamedHost("upgrading", port, {"--once"});
  ASSERT_TRUE(testing::WaitForText(F("upgrading.log"), "; trying again in ", milliseconds(30000)))
      << ReadFile(F("upgrading.log"));
  // Read while the reader still holds its lock. The process id and the application name in the
  // message are those of the reader's own connection, so a person can find whom to ask.
  const std::string waited = ReadFile(F("upgrading.log"));
  EXPECT_NE(waited.find("cannot upgrade the database's schema from version 3 to 4: ERROR:  canceling statement due "
                        "to lock timeout; the tables are left as they were; the lock is held by process " +
                        std::to_string(reader.pid()) + " (user postgres, application \"billing-report\""),
            std::string::npos)
      << waited;
  // The reader has locked calls, not schema_version, so this query does not wait. It shows that
  // the failed attempt did not raise the version.
  EXPECT_EQ(pg_.Rows("calls", "SELECT version FROM schema_version"), (Texts{"3"}));

  EXPECT_TRUE(reader.Commit());
  // The long limit leaves room for the host's pause before its next attempt, beside the upgrade
  // and the poll.
  EXPECT_EQ(host->Wait(milliseconds(120000)), 0) << ReadFile(F("upgrading.log"));
  EXPECT_NE(ReadFile(F("upgrading.log")).find("upgraded the database's schema from version 3 to 4 ("),
            std::string::npos)
      << ReadFile(F("upgrading.log"));
  EXPECT_EQ(pg_.Rows("calls", "SELECT version FROM schema_version"), (Texts{"4"}));
  // The poll after the upgrade asks the same simulator as the first one, and the table still holds
  // its 50 rows: none lost, none stored twice.
  EXPECT_EQ(StoredRows(), 50u);
}

TEST_F(WithPostgres, AnUpgradeThatMeetsARowBreakingAConstraintNamesItAndLeavesVersion3AsItWas) {
  struct Case {
    const char* name;
    const char* breaking;
    const char* refusal;
  };
  // MakeVersion3 stores 0911, 0922 and 0933. "empty" breaks one row, "negative" the two that are
  // not 0911, which also tests the plural wording, and "twice" breaks both constraints with one
  // row, which is then counted under each of them.
  const Case cases[] = {
      {"empty", "UPDATE calls SET number = '' WHERE number = '0922'",
       "1 row of calls breaks the constraint calls_number_check (number <> '')"},
      {"negative", "UPDATE calls SET duration_s = -1 WHERE number <> '0911'",
       "2 rows of calls break the constraint calls_duration_s_check (duration_s >= 0)"},
      {"twice", "UPDATE calls SET duration_s = -5, number = '' WHERE number = '0933'",
       "1 row of calls breaks the constraint calls_duration_s_check (duration_s >= 0); 1 row of calls breaks the "
       "constraint calls_number_check (number <> '')"},
  };
  // No simulator runs in this test: the host is to stop while it prepares the database, before an
  // exchange is needed.
  const ClosedPort closed;
  for (const Case& c : cases) {
    MakeVersion3(pg_, c.name);
    // The UPDATE succeeds because version 3 lacks these constraints; in a database of version 4
    // the server would refuse it.
    ASSERT_EQ(pg_.Execute(c.name, c.breaking), "") << c.name;
    // These are read after the damage, since the refused upgrade must keep the broken rows too,
    // neither mending nor deleting them.
    const Texts calls = pg_.Rows(c.name, kAllCalls);
    const Texts conflicts = pg_.Rows(c.name, kAllConflicts);
    const Texts forms = pg_.Rows(c.name, kForms);

    // A refusal that a person must mend: the set-up status.
    EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", pg_.Conninfo(c.name)})), 2) << c.name;
    const std::string err = ReadFile(F("host.err"));
    EXPECT_NE(err.find("cannot upgrade the database's schema from version 3 to 4: " + std::string(c.refusal) +
                       "; the tables are left as they were (kalvenor-host never writes such rows: correct them, and "
                       "start again)"),
              std::string::npos)
        << c.name << "\n" << err;
    EXPECT_EQ(pg_.Rows(c.name, "SELECT version FROM schema_version"), (Texts{"3"})) << c.name;
    EXPECT_EQ(pg_.Rows(c.name, kAllCalls), calls) << c.name;
    EXPECT_EQ(pg_.Rows(c.name, kAllConflicts), conflicts) << c.name;
    EXPECT_EQ(pg_.Rows(c.name, kForms), forms) << c.name;
    // to_regclass gives NULL for a missing table where a plain reference would raise an error. The
    // upgrade would have added this table, so its absence shows that nothing was left half done.
    EXPECT_EQ(pg_.Rows(c.name, "SELECT to_regclass('refused_calls') IS NULL"), (Texts{"t"})) << c.name;
  }
}

TEST_F(WithPostgres, ANewDatabaseRefusesRowsThatBreakItsFormsAndTheExchangesTimeQueryUsesTheIndex) {
  PostgresCallStore store;
  std::string error;
  ASSERT_TRUE(store.Open(Db(), "aoc:80/", &error)) << error;
  EXPECT_EQ(Outcomes(store, {Call("0911", 1.5)}), (Texts{"new"}));
  // Ends after the start, so each case appends the duration, number, called party and amount.
  const std::string insert =
      "INSERT INTO calls (aoc_server, start, duration_s, number, called, amount) VALUES ('aoc:80/', '2024-01-01', ";
  const std::string conflict =
      "INSERT INTO call_conflicts (aoc_server, start, duration_s, number, called, stored_amount, delivered_amount) "
      "VALUES ('aoc:80/', '2024-02-29 13:45:30', 307, '0911', '01', 1.5, ";
  struct Case {
    std::string sql;
    std::string refusal;
  };
  // Each conflict case sends two inserts in one text: the first is valid by itself and the second
  // repeats its key. NULL repeats NULL because of NULLS NOT DISTINCT, and 2.5 equals 2.50 as a
  // numeric.
  const Case cases[] = {
      {insert + "-1, '0911', '01', 1)", "violates check constraint \"calls_duration_s_check\""},
      {insert + "1, '', '01', 1)", "violates check constraint \"calls_number_check\""},
      {conflict + "NULL); " + conflict + "NULL)", "violates unique constraint \"call_conflicts_amount_key\""},
      {conflict + "2.5); " + conflict + "2.50)", "violates unique constraint \"call_conflicts_amount_key\""},
      {"INSERT INTO refused_calls (aoc_server, call, reason) VALUES ('aoc:80/', NULL, 'x')",
       "null value in column \"call\" of relation \"refused_calls\""},
  };
  for (const Case& c : cases) {
    const std::string said = pg_.Execute("calls", c.sql);
    EXPECT_NE(said.find(c.refusal), std::string::npos) << c.sql << "\n" << said;
  }
  EXPECT_EQ(StoredRows(), 1u);
  // The count is 0 although the first insert of each pair is valid: the statements of one text run
  // as one transaction, so the second's failure undoes the first.
  EXPECT_EQ(pg_.Rows("calls", "SELECT count(*) FROM call_conflicts"), (Texts{"0"}));
  // What refused_calls takes, stamped by the server.
  ASSERT_EQ(pg_.Execute("calls", "INSERT INTO refused_calls (aoc_server, call, reason) VALUES ('aoc:80/', "
                                 "'2024-01-01 00:00:00\t-1\t0911\t01\t1'::bytea, 'violates ... (23514)')"),
            "");
  // The length is that of the whole line with its tabs: 19 for the time, 2 for -1, 4 for 0911, 2
  // for 01, 1 for the amount and 4 tabs, 32 in all. The insert gave no refused_at, so a recent one
  // comes from the column's default.
  EXPECT_EQ(pg_.Rows("calls", "SELECT aoc_server, length(call), refused_at > now() - interval '1 hour' FROM "
                              "refused_calls"),
            (Texts{"aoc:80/|32|t"}));
  // "Does this exchange hold a call of that time": one look in the index.
  const Texts plan = pg_.Rows("calls", "SET enable_seqscan = off; EXPLAIN SELECT EXISTS (SELECT 1 FROM calls WHERE "
                                       "aoc_server = 'aoc:80/' AND start BETWEEN '2024-01-01' AND '2024-01-02')");
  std::string joined;
  for (const std::string& line : plan) joined += line + "\n";
  // The plan is made with sequential scans disabled, because for a table of one row the planner
  // would prefer one even with a fitting index.
  EXPECT_NE(joined.find("calls_aoc_server_start_idx"), std::string::npos) << joined;
}

TEST_F(WithPostgres, ADatabaseOfVersion4WithoutOneOfItsFormsIsNotTheHosts) {
  struct Case {
    const char* name;
    const char* damage;
    const char* problem;
  };
  // Each case takes away one form. Two leave something of the same name behind: "unchecked" has
  // the constraint, but NOT VALID, so existing rows were never checked; "plainkey" has the key on
  // the same columns, but counts NULLs as different and would let repeated NULL amounts in. The
  // name alone must therefore not satisfy the check.
  const Case cases[] = {
      {"noindex", "DROP INDEX calls_aoc_server_start_idx",
       "the table calls is not the one kalvenor-host made: it has no index on (aoc_server,start)"},
      {"nocheck", "ALTER TABLE calls DROP CONSTRAINT calls_number_check",
       "the table calls is not the one kalvenor-host made: it has no constraint calls_number_check (CHECK (number <> "
       "''))"},
      {"unchecked",
       "ALTER TABLE calls DROP CONSTRAINT calls_duration_s_check, ADD CONSTRAINT calls_duration_s_check CHECK "
       "(duration_s >= 0) NOT VALID",
       "it has no constraint calls_duration_s_check"},
      {"nokey", "ALTER TABLE call_conflicts DROP CONSTRAINT call_conflicts_amount_key",
       "the table call_conflicts is not the one kalvenor-host made: it has no unique key on "
       "(aoc_server,called,delivered_amount,duration_s,number,start) with NULLS NOT DISTINCT"},
      {"plainkey",
       "ALTER TABLE call_conflicts DROP CONSTRAINT call_conflicts_amount_key, ADD CONSTRAINT "
       "call_conflicts_amount_key UNIQUE (number, start, called, duration_s, aoc_server, delivered_amount)",
       "it has no unique key on (aoc_server,called,delivered_amount,duration_s,number,start) with NULLS NOT "
       "DISTINCT"},
      {"notable", "DROP TABLE refused_calls",
       "the database is of schema version 4 but has no table refused_calls: its tables are not the ones "
       "kalvenor-host made"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(pg_.Execute("postgres", std::string("CREATE DATABASE ") + c.name), "");
    PostgresCallStore made;
    std::string error;
    ASSERT_TRUE(made.Open(pg_.Conninfo(c.name), "aoc:80/", &error)) << error;
    ASSERT_EQ(pg_.Execute(c.name, c.damage), "") << c.name;
    PostgresCallStore store;
    EXPECT_FALSE(store.Open(pg_.Conninfo(c.name), "aoc:80/", &error)) << c.name;
    EXPECT_NE(error.find(c.problem), std::string::npos) << c.name << "\n" << error;
    // The refused open must not repair what it finds: the dropped table stays missing in
    // "notable", and in the other cases it is still there.
    EXPECT_EQ(pg_.Rows(c.name, "SELECT to_regclass('refused_calls') IS NULL"),
              (Texts{std::string(c.name) == "notable" ? "t" : "f"}))
        << c.name;
  }
}

// A database made with the encoding (locale C takes any).
std::string CreateIn(const std::string& name, const std::string& encoding) {
  // PostgreSQL lets a new database differ in encoding from its template just when that template is
  // template0.
  return "CREATE DATABASE " + name + " ENCODING '" + encoding + "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0";
}

TEST_F(WithPostgres, ADatabaseWhoseEncodingLacksCodePage1250IsRefusedAtStartBeforeAnyTable) {
  const ClosedPort closed;
  // LATIN2 has the Croatian letters but not the rest of the code page.
  const std::pair<std::string, std::string> cases[] = {
      {"LATIN2", "latin2"}, {"LATIN1", "latin1"}, {"ISO_8859_5", "cyrillic"}};
  for (const auto& [encoding, name] : cases) {
    ASSERT_EQ(pg_.Execute("postgres", CreateIn(name, encoding)), "");
    EXPECT_EQ(RunHost(HostArgs(closed.port(), {"--once", "--db", pg_.Conninfo(name)})), 2) << encoding;
    const std::string refusal = "kalvenor-host: cannot prepare the database " + pg_.Conninfo(name) +
                                ": the database's encoding " + encoding +
                                " cannot hold every character of code page 1250 (such as \xE2\x82\xAC or "
                                "\xE2\x80\x9E); the calls need a database made with ENCODING 'UTF8' or 'WIN1250'";
    EXPECT_NE(ReadFile(F("host.err")).find(refusal), std::string::npos) << ReadFile(F("host.err"));
    // The set-up normally creates its tables in public, so a count of 0 shows that the encoding
    // was checked first.
    EXPECT_EQ(pg_.Rows(name, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), (Texts{"0"}))
        << encoding;
  }
}

TEST_F(WithPostgres, ADatabaseInUtf8Win1250OrSqlAsciiStoresCodePage1250LettersAndTheCallsFileGetsThemBack) {
  // The number in code page 1250 as the exchange sends it: "091€„Žica“".
  WriteFile(F("body.txt"), Line("2024-02-29 13:45:30", "2024-02-29 13:50:37", "01\x9A", "091\x80\x84\x8Eica\x93",
                                "false", "5:07", "12,50") +
                               "\r\n");
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::string number = "091\xE2\x82\xAC\xE2\x80\x9E\xC5\xBD" "ica\xE2\x80\x9C";
  // The row as the calls file must show it: 13:45:30 to 13:50:37 is 5:07, or 307 seconds, the
  // amount 12,50 becomes 12.5, and the byte 9A of the called party becomes the two bytes of its
  // UTF-8 form.
  const std::string row = "2024-02-29 13:45:30,307," + number + ",01\xC5\xA1,12.5\r\n";
  struct Case {
    const char* encoding;
    const char* name;
    const char* bytes_at_rest;  // the number's length in the database's encoding
  };
  // The number has 10 characters, one byte each in WIN1250. In UTF-8 the six ASCII ones take 6
  // bytes, the euro sign and the two quotation marks 3 each and the Ž 2, 17 in all. SQL_ASCII
  // converts nothing, so it keeps the 17 bytes as sent.
  const Case cases[] = {{"UTF8", "utf8", "17"}, {"WIN1250", "win1250", "10"}, {"SQL_ASCII", "sqlascii", "17"}};
  for (const Case& c : cases) {
    ASSERT_EQ(pg_.Execute("postgres", CreateIn(c.name, c.encoding)), "");
    // A calls file for each database, so that no case can pass on the rows an earlier one
    // exported.
    const std::string csv = F(std::string(c.name) + ".csv");
    ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", pg_.Conninfo(c.name), "--calls", csv})), 0)
        << c.encoding << "\n" << ReadFile(F("host.err"));
    EXPECT_NE(ReadFile(F("host.log")).find("1 new, 0 already stored"), std::string::npos) << ReadFile(F("host.log"));
    // The calls file is written from the rows read back from the database.
    EXPECT_EQ(ReadFile(csv), "start,duration_s,number,called,amount\r\n" + row) << c.encoding;
    // octet_length counts bytes as stored, where length would count characters and hide the
    // difference between the encodings.
    EXPECT_EQ(pg_.Rows(c.name, "SELECT octet_length(number) FROM calls"), (Texts{c.bytes_at_rest})) << c.encoding;
  }
}

}  // namespace
}  // namespace kalvenor::host
