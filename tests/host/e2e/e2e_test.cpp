// kalvenor-host with the real module against the AOC simulator, as separate
// processes on 127.0.0.1: what reaches the calls file and the database.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/e2e/e2e_fixture.h"
#include "tests/host/e2e/served_body.h"
#include "tests/host/e2e/process.h"
#include "simulator/call_generator.h"
#include "tests/host/support/sqlite_execute.h"
#include "tests/host/support/temp_dir.h"

namespace kalvenor::host {
namespace {

// Runs the host twice with the same arguments against one served body and checks both files and
// the log after each run. The eight lines split into 4 delivered, 3 invalid and 1 dropped; one of
// the 4 repeats a call, so the first run counts 3 new and 1 already stored.
TEST_F(HostEndToEnd, TheCsvAndTheDatabaseHoldExactlyTheValidCalls) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  // StartSim returns 0 when the simulator did not come up, so the test stops here with its error
  // output instead of failing later in the host.
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args = HostArgs(
      port, {"--path", "/calls&prefix=385", "--once", "--calls", F("calls.csv"), "--db", F("calls.db")});

  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  EXPECT_EQ(ReadFile(F("calls.csv")), std::string(kCsvHeader) + kExpectedStoredCsvRows);
  EXPECT_EQ(DbRows(F("calls.db")), kExpectedDbRows);
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: 8 lines received, 4 calls delivered, 3 invalid, "
                     "1 dropped, 3 new, 1 already stored, "),
            std::string::npos)
      << log;
  // A match at exactly 20, with the search limited to positions up to 20, pins the start message
  // right behind the first 20 characters of the log. The text ends at "module " because what
  // follows is left open.
  EXPECT_EQ(log.rfind("kalvenor-host 1.0.0 started: server 127.0.0.1, port " + std::to_string(port) +
                          ", path /calls&prefix=385, interval 0 s, user none, module ", 20),
            20U)
      << log;
  // The files hold telephone numbers: only their owner may read them.
  for (const char* name : {"host.log", "calls.csv", "calls.db", "calls.db.lock"}) {
    // The keyword struct is needed because the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ(::stat(F(name).c_str(), &info), 0) << name;
    // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits as well, so the
    // comparison fails on those too and not just on group or other access.
    EXPECT_EQ(info.st_mode & 07777, 0600U) << name;
  }
  // The literal is split after \x8D because a hex escape takes every hex digit that follows, and
  // the e of the next part is one. C4 8D is the letter č in UTF-8.
  EXPECT_NE(log.find(" " + std::string(kalvenor::testing::kInvalidHead) + "Broj: ???, Pozvano: '014567890', Po\xC4\x8D"
                     "etak: 29.02.2024 14:10:00"),
            std::string::npos)
      << log;

  // The same body polled again by a second run adds no row to either.
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  EXPECT_EQ(DbRows(F("calls.db")), kExpectedDbRows);
  EXPECT_EQ(ReadFile(F("calls.csv")), std::string(kCsvHeader) + kExpectedStoredCsvRows);
  // The first run logged 3 new and 1 already stored, so this text can only come from the second
  // run, even where the log holds both.
  EXPECT_NE(ReadFile(F("host.log")).find("kalvenor-host: poll 1 succeeded: 8 lines received, 4 calls delivered, "
                                         "3 invalid, 1 dropped, 0 new, 4 already stored, "),
            std::string::npos)
      << ReadFile(F("host.log"));
}

// Covers repeats within one process, where the test above restarts the host between polls. The
// first poll already meets one repeat inside the body; the second meets all 4 delivered calls as
// stored.
TEST_F(HostEndToEnd, ConsecutivePollsOfOneRunStoreEachCallOnce) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--path", "/calls&prefix=385", "--polls", "2", "--db", F("calls.db")})), 0)
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  EXPECT_EQ(DbRows(F("calls.db")), kExpectedDbRows);
  const std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find("poll 1 succeeded: 8 lines received, 4 calls delivered, 3 invalid, 1 dropped, 3 new, "
                     "1 already stored"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("poll 2 succeeded: 8 lines received, 4 calls delivered, 3 invalid, 1 dropped, 0 new, "
                     "4 already stored"),
            std::string::npos)
      << log;
  // With interval 0 a further poll would have no pause before it, so its absence shows that the
  // run ended by the count given with --polls.
  EXPECT_EQ(log.find("poll 3"), std::string::npos) << log;
}

// Splits the rows of a CSV whose fields hold no quotes, commas or line breaks.
std::vector<std::vector<std::string>> PlainCsvRows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  // A text that ends in a line break leaves start at its size and gives no empty last row; a last
  // line without a break still becomes a row.
  while (start < csv.size()) {
    const size_t end = csv.find("\r\n", start);
    const std::string line = csv.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> fields;
    std::stringstream in(line);
    // getline yields no field after a trailing comma, so "a,b," gives two fields, not three. A row
    // with an empty last column is therefore one short, which the caller's check for 5 fields
    // catches.
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    rows.push_back(fields);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return rows;
}

// Computes the expected calls in this process with the generator the simulator also uses, then
// compares them with what came through the host. The chunk sizes and line ends are given to the
// simulator alone, so they must not change any result.
TEST_F(HostEndToEnd, GeneratedCallsInChunksWithMixedLineEndsArriveWhole) {
  sim::GeneratorOptions generator;
  generator.calls = 60;
  generator.seed = 11;
  generator.invalid_share = 0.15;
  generator.dropped_share = 0.1;
  generator.prefix = "385";
  // An empty text means that the options are accepted; the expectations below would mean nothing
  // for refused ones.
  ASSERT_EQ(sim::CheckGeneratorOptions(generator), "");
  const std::vector<sim::GeneratedLine> lines = sim::GenerateCalls(generator);
  // The header stands as row 0, so an index means the same row here and in the file that is read
  // back.
  std::vector<std::vector<std::string>> expected_rows = {{"start", "duration_s", "number", "called", "amount"}};
  std::set<std::string> expected_keys;
  size_t valid_lines = 0;
  int invalid = 0;
  int dropped = 0;
  for (const sim::GeneratedLine& line : lines) {
    if (line.outcome == sim::LineOutcome::kInvalid) ++invalid;
    if (line.outcome == sim::LineOutcome::kDropped) ++dropped;
    if (line.outcome != sim::LineOutcome::kValid) continue;
    const sim::ExpectedCall& call = line.call;
    // Counts repeats too, since the host's delivered count is of lines, while expected_keys counts
    // distinct calls. The log checks at the end need both numbers.
    ++valid_lines;
    // The calls file, beside a database, gets each call once.
    if (expected_keys.insert(call.number + "|" + call.called + "|" + call.start_text + "|" +
                             std::to_string(call.duration_seconds))
            .second) {
      // Only the first line of a call reaches this, so the rows keep the order of first delivery.
      // The amount is not part of the key, and its text here need not be spelled as in the file:
      // to_string writes a floating 12.5 as 12.500000.
      expected_rows.push_back({call.start_text, std::to_string(call.duration_seconds), call.number, call.called,
                               std::to_string(call.amount)});
    }
  }
  const int valid = static_cast<int>(valid_lines);
  // Without a valid call the comparisons below would pass on empty data.
  ASSERT_GT(valid, 0);

  // Calls, seed, shares and prefix repeat the generator options above and must change together
  // with them, or the simulator serves other calls than those expected.
  const int port = StartSim({"--calls", "60", "--seed", "11", "--invalid-share", "0.15", "--dropped-share", "0.1",
                             "--prefix", "385", "--chunk", "1-97", "--line-end", "mixed"});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--path", "/aoc&prefix=385", "--polls", "2", "--calls", F("calls.csv"), "--db",
                                    F("calls.db")})),
            0)
      << ReadFile(F("host.err")) << ReadFile(F("host.log"));

  const std::string csv = ReadFile(F("calls.csv"));
  // PlainCsvRows does not handle quoting, so a quote in the file would make its split wrong.
  ASSERT_EQ(csv.find('"'), std::string::npos) << csv;
  std::vector<std::vector<std::string>> rows = PlainCsvRows(csv);
  // Both polls delivered the same calls; the file holds each once, in order.
  ASSERT_EQ(rows.size(), expected_rows.size()) << csv;
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& want = expected_rows[i];
    // Must stop the test on failure, because the lines below index fields 0 to 4.
    ASSERT_EQ(rows[i].size(), 5U) << "row " << i;
    EXPECT_EQ(rows[i][0], want[0]) << "row " << i;
    EXPECT_EQ(rows[i][1], want[1]) << "row " << i;
    EXPECT_EQ(rows[i][2], want[2]) << "row " << i;
    EXPECT_EQ(rows[i][3], want[3]) << "row " << i;
    // Amounts are compared as numbers because their spelling may differ: 12.5 and 12.500000 are
    // equal here.
    EXPECT_EQ(std::strtod(rows[i][4].c_str(), nullptr), std::strtod(want[4].c_str(), nullptr)) << "row " << i;
  }
  EXPECT_EQ(rows[0], expected_rows[0]);

  std::set<std::string> stored_keys;
  // Cuts the amount off at the last bar, which leaves the form of expected_keys:
  // "911234567|014567890|2024-02-29 13:45:30|307|12.5" ends at 307.
  for (const std::string& row : DbRows(F("calls.db"))) stored_keys.insert(row.substr(0, row.rfind('|')));
  EXPECT_EQ(stored_keys, expected_keys);
  const std::string counts = std::to_string(lines.size()) + " lines received, " + std::to_string(valid) +
                             " calls delivered, " + std::to_string(invalid) + " invalid, " + std::to_string(dropped) +
                             " dropped, ";
  const std::string log = ReadFile(F("host.log"));
  // Zero already stored in the first poll holds only while these settings generate no repeated
  // call; a seed that does would need valid minus expected_keys.size() here.
  EXPECT_NE(log.find("poll 1 succeeded: " + counts + std::to_string(expected_keys.size()) + " new, 0 already stored"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("poll 2 succeeded: " + counts + "0 new, " + std::to_string(valid) + " already stored"),
            std::string::npos)
      << log;
}

// Numbers that differ only in a byte without a character in code page 1250
// are two calls, each stored once, as U+0081 ... (as Windows maps them).
TEST_F(HostEndToEnd, BytesWithoutACharacterKeepNumbersDistinct) {
  std::string body;
  // Each number is written in two parts because the digit 1 after the escape would otherwise be
  // read as part of it.
  for (const char* number : {"0\x81" "1", "0\x83" "1", "0\x88" "1", "0\x90" "1", "0\x98" "1"}) {
    // The start and the end lie 5:07 apart, that is 5 * 60 + 7 = 307 seconds, the duration
    // expected below. The amount 1,00 has a decimal comma and is stored as 1.0.
    body += Line("2024-02-29 13:45:30", "2024-02-29 13:50:37", "014567890", number, "false", "5:07", "1,00") + "\r\n";
  }
  WriteFile(F("body.txt"), body);
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--once", "--db", F("calls.db")})), 0) << ReadFile(F("host.log"));
  // The byte 81 becomes U+0081, which is C2 81 in UTF-8. The list ascends by that second byte, as
  // DbRows orders by number.
  const std::vector<std::string> expected = {
      "0\xC2\x81" "1|014567890|2024-02-29 13:45:30|307|1.0", "0\xC2\x83" "1|014567890|2024-02-29 13:45:30|307|1.0",
      "0\xC2\x88" "1|014567890|2024-02-29 13:45:30|307|1.0", "0\xC2\x90" "1|014567890|2024-02-29 13:45:30|307|1.0",
      "0\xC2\x98" "1|014567890|2024-02-29 13:45:30|307|1.0"};
  EXPECT_EQ(DbRows(F("calls.db")), expected);
  const std::string log = ReadFile(F("host.log"));
  // The leading comma and space keep a count such as 15 new from matching.
  EXPECT_NE(log.find(", 5 new, 0 already stored"), std::string::npos) << log;
  EXPECT_NE(log.find("Broj: '0\xC2\x98" "1'"), std::string::npos) << "the log shows the same character\n" << log;
}


// A call is identified by number, called, start and duration, so a delivery that differs in its
// amount alone is no new call. It must be recorded as a conflict while the stored amount stays.
TEST_F(HostEndToEnd, ADeliveryWithAnotherAmountIsKeptBesideTheStoredCall) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  const std::vector<std::string> args =
      HostArgs(port, {"--path", "/calls&prefix=385", "--once", "--db", F("calls.db")});
  // This run has to come before the UPDATE: on a database without the call, the UPDATE would
  // change no row and still report no error.
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  // As if the first delivery had been cut before its amount.
  ASSERT_EQ(SqliteExecute(F("calls.db"), "UPDATE calls SET amount = 0 WHERE number = '911234567'"), "");
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  const std::string log = ReadFile(F("host.log"));
  // The 4 delivered calls divide into the 2 lines of the changed call, both conflicting, and 2
  // others that match what is stored.
  EXPECT_NE(log.find("0 new, 2 already stored, 2 conflicting deliveries"), std::string::npos) << log;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(F("calls.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT number || '|' || called || '|' || start || '|' || duration_s || '|' || "
                               "stored_amount || '|' || delivered_amount FROM call_conflicts",
                               -1, &query, nullptr),
            SQLITE_OK);
  std::vector<std::string> conflicts;
  while (sqlite3_step(query) == SQLITE_ROW) conflicts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
  sqlite3_finalize(query);
  sqlite3_close(db);
  // Kept once, though the body holds it twice and two polls delivered it.
  EXPECT_EQ(conflicts, (std::vector<std::string>{"911234567|014567890|2024-02-29 13:45:30|307|0.0|12.5"}));
  // In order of number the changed call is second. Its amount is still 0.0, so the later
  // deliveries of 12.5 did not overwrite it.
  EXPECT_EQ(DbRows(F("calls.db")).at(1), "911234567|014567890|2024-02-29 13:45:30|307|0.0");
}

// A database of schema version 1 beside its calls file: the host upgrades
// it at start (and says so), the calls it held count as stored, and the
// calls file goes on right after its mark.
TEST_F(HostEndToEnd, AVersionOneDatabaseIsUpgradedAndItsCallsFileGoesOnAfterTheMark) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  // Call 1 (not in the body) is in the calls file; call 2, the body's
  // first, was stored but not yet written to it.
  const std::string exported = std::string(kCsvHeader) + "2024-01-05 09:00:00,30,0955,014567890,2\r\n";
  WriteFile(F("calls.csv"), exported);
  // The order of the two inserts matters: without an integer primary key the calls get the
  // implicit rowids 1 and 2, and the mark's last_rowid of 1 covers just the first. The mark's size
  // is the byte count of the file written above, under the same path the host is given.
  ASSERT_EQ(SqliteExecute(F("calls.db"),
                          "CREATE TABLE calls (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT NOT NULL, "
                          "called TEXT NOT NULL, amount REAL, PRIMARY KEY (number, called, start, duration_s));"
                          "CREATE TABLE calls_file_export (file TEXT PRIMARY KEY, last_rowid INTEGER NOT NULL, size "
                          "INTEGER NOT NULL);"
                          "CREATE TABLE call_conflicts (start TEXT NOT NULL, duration_s INTEGER NOT NULL, number TEXT "
                          "NOT NULL, called TEXT NOT NULL, stored_amount REAL, delivered_amount REAL, delivered_at "
                          "TEXT NOT NULL);"
                          "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);"
                          "INSERT INTO calls VALUES ('2024-01-05 09:00:00', 30, '0955', '014567890', 2);"
                          "INSERT INTO calls VALUES ('2024-02-29 13:45:30', 307, '911234567', '014567890', 12.5);"
                          "INSERT INTO calls_file_export VALUES ('" + F("calls.csv") + "', 1, " +
                              std::to_string(exported.size()) + ");"),
            "");
  const std::vector<std::string> args = HostArgs(
      port, {"--path", "/calls&prefix=385", "--once", "--calls", F("calls.csv"), "--db", F("calls.db")});
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  const std::string upgraded = "kalvenor-host: the database " + F("calls.db") +
                               " was upgraded from schema version 1 to 2 (2 stored calls kept, with their numbers "
                               "and the calls files' export marks)";
  std::string log = ReadFile(F("host.log"));
  EXPECT_NE(log.find(upgraded), std::string::npos) << log;
  // The body's first call is already in the database and is delivered twice, which gives the 2
  // already stored; its other two calls are new.
  EXPECT_NE(log.find("kalvenor-host: poll 1 succeeded: 8 lines received, 4 calls delivered, 3 invalid, 1 dropped, "
                     "2 new, 2 already stored, "),
            std::string::npos)
      << log;
  // The three added rows come from two sources: call 2 was stored but lay after the mark, and the
  // other two arrived with this poll. Exporting only new calls would lose call 2.
  EXPECT_EQ(ReadFile(F("calls.csv")), exported + kExpectedStoredCsvRows);
  // Once: the next run finds version 2 and stores nothing again.
  ASSERT_EQ(RunHost(args), 0) << ReadFile(F("host.err")) << ReadFile(F("host.log"));
  log = ReadFile(F("host.log"));
  // The first and the last match are at the same place, so the upgrade is logged no more than
  // once.
  EXPECT_EQ(log.find(upgraded), log.rfind(upgraded)) << log;
  EXPECT_NE(log.find("0 new, 4 already stored"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(F("calls.csv")), exported + kExpectedStoredCsvRows);
  // Call 1, which the body lacks, plus the body's three distinct calls.
  EXPECT_EQ(DbRows(F("calls.db")).size(), 4U);
}

// Fills a calls file through one database, then offers it to a fresh one. Exit status 2 is the
// refusal, and the file must stay byte for byte as it was.
TEST_F(HostEndToEnd, ACallsFileWithRowsThatTheDatabaseDoesNotKnowIsRefused) {
  WriteFile(F("body.txt"), Body());
  const int port = StartSim({"--body", F("body.txt")});
  ASSERT_GT(port, 0) << ReadFile(F("sim.err"));
  ASSERT_EQ(RunHost(HostArgs(port, {"--path", "/calls&prefix=385", "--once", "--calls", F("calls.csv"), "--db",
                                    F("first.db")})),
            0)
      << ReadFile(F("host.err"));
  const std::string csv = ReadFile(F("calls.csv"));
  ASSERT_EQ(csv, std::string(kCsvHeader) + kExpectedStoredCsvRows);
  // A new database beside the old file: refused, the file as it was.
  EXPECT_EQ(RunHost(HostArgs(port, {"--path", "/calls&prefix=385", "--once", "--calls", F("calls.csv"), "--db",
                                    F("second.db")})),
            2);
  EXPECT_NE(ReadFile(F("host.err")).find("the calls file " + F("calls.csv") + " holds rows that the database " +
                                         F("second.db") + " has no record of"),
            std::string::npos)
      << ReadFile(F("host.err"));
  EXPECT_EQ(ReadFile(F("calls.csv")), csv);
  // A file with the header alone holds no row: taken.
  WriteFile(F("header.csv"), kCsvHeader);
  // Uses second.db again, so the refused run must have left it usable. The result has one header,
  // which shows that the host does not write another into a file that already has it.
  EXPECT_EQ(RunHost(HostArgs(port, {"--path", "/calls&prefix=385", "--once", "--calls", F("header.csv"), "--db",
                                    F("second.db")})),
            0)
      << ReadFile(F("host.err"));
  EXPECT_EQ(ReadFile(F("header.csv")), std::string(kCsvHeader) + kExpectedStoredCsvRows);
}


}  // namespace
}  // namespace kalvenor::host
