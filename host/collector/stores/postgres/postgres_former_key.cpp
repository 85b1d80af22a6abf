/*
 * Moves stored rows from one exchange key to another. MoveFormerKey does it for one pair of keys
 * across calls, file marks and conflicts; UpgradeKeys first gives schema_version its primary key,
 * then runs MoveFormerKey for each key that carries a query. Neither opens a transaction, so
 * undoing the earlier steps after a failure depends on one the caller holds.
 */
#include <charconv>
#include <cstring>
#include <vector>

#include "host/collector/stores/postgres/postgres_schema.h"

namespace kalvenor::host {
namespace {

constexpr char kFormerRows[] = "SELECT EXISTS (SELECT 1 FROM calls WHERE aoc_server = $1)";
// A call the new key already holds, equal in number, start, called and duration, is skipped and
// stays under the former key, so the move makes no duplicates.
constexpr char kMoveCalls[] =
    "UPDATE calls AS c SET aoc_server = $1 WHERE c.aoc_server = $2 AND NOT EXISTS (SELECT 1 FROM calls AS n"
    " WHERE n.number = c.number AND n.start = c.start AND n.called = c.called AND n.duration_s = c.duration_s"
    " AND n.aoc_server = $1)";
// Marks follow the same rule, with the file deciding what is a duplicate.
constexpr char kMoveMarks[] =
    "UPDATE calls_file_export AS e SET aoc_server = $1 WHERE e.aoc_server = $2 AND NOT EXISTS (SELECT 1 FROM"
    " calls_file_export AS n WHERE n.aoc_server = $1 AND n.file = e.file)";
constexpr char kMoveConflicts[] = "UPDATE call_conflicts SET aoc_server = $1 WHERE aoc_server = $2";
// The canonical URLs (they hold "://", which a name may not) with a query.
constexpr char kQueryKeys[] = "SELECT DISTINCT aoc_server FROM calls WHERE aoc_server LIKE '%://%?%' ORDER BY 1";
constexpr char kLeft[] = "SELECT count(*) FROM calls WHERE aoc_server = $1";
// The regclass cast fails when the table does not exist, so UpgradeKeys asks this only for a table
// that is present.
constexpr char kVersionsKeyed[] =
    "SELECT EXISTS (SELECT 1 FROM pg_index WHERE indrelid = 'schema_version'::regclass AND indisprimary)";
// The rows go first so that repeated versions cannot block the key; the table is left empty. Both
// statements need the simple protocol, which Command uses through Exec; outside an open
// transaction they succeed or fail together.
constexpr char kKeyVersions[] = "DELETE FROM schema_version; ALTER TABLE schema_version ADD PRIMARY KEY (version)";

// A key for the log: a query, which may hold a token, is not shown.
std::string Shown(const std::string& key) {
  const size_t query = key.find('?');
  return query == std::string::npos ? key : key.substr(0, query) + "?...";
}

}  // namespace

bool MoveFormerKey(PostgresConnection& db, const std::string& server, const std::string& former,
                   std::string* problem) {
  const char* const keys[] = {server.c_str(), former.c_str()};
  std::string present;
  // keys + 1 makes the former key this query's $1. Only calls are looked at: without any, marks
  // and conflicts stay where they are too.
  if (!db.Value(kFormerRows, 1, keys + 1, &present)) {
    *problem = db.last_error();
    return false;
  }
  if (present != "t") return true;
  int64_t moved[3] = {0, 0, 0};
  const char* const moves[] = {kMoveCalls, kMoveMarks, kMoveConflicts};
  for (int i = 0; i < 3; ++i) {
    PGresult* result = db.Query(moves[i], 2, keys);
    if (result == nullptr) {
      *problem = "the calls of this exchange are stored under the former key \"" + Shown(former) +
                 "\" and cannot be moved to \"" + server + "\": " + db.last_error() +
                 "; run the host once with the tables' owner, or give --exchange \"" + Shown(former) + "\"";
      return false;
    }
    // The count is text owned by the result, so it is parsed before PQclear.
    const char* count = PQcmdTuples(result);
    std::from_chars(count, count + std::strlen(count), moved[i]);
    PQclear(result);
  }
  db.AddNote("moved " + std::to_string(moved[0]) + " calls, " + std::to_string(moved[1]) + " calls file marks and " +
             std::to_string(moved[2]) + " conflicts from the former key \"" + Shown(former) + "\" to \"" + server +
             "\"");
  return true;
}

bool UpgradeKeys(PostgresConnection& db, const std::set<std::string>& present, std::string* done,
                 std::string* problem) {
  *done = "upgraded the database's schema to version 3 (schema_version keyed";
  // Stays "t" when schema_version is absent, so there is nothing to alter.
  std::string keyed = "t";
  if (present.count("schema_version") > 0 && !db.Value(kVersionsKeyed, 0, nullptr, &keyed)) {
    *problem = db.last_error();
    return false;
  }
  if (keyed != "t" && !db.Command(kKeyVersions)) {
    *problem = "cannot upgrade the database's schema to version 3: " + db.last_error() +
               "; the tables are left as they were (run the host once as the tables' owner)";
    return false;
  }
  // The keys are copied out before any move, so a key written by the loop below is not visited in
  // this run.
  std::vector<std::string> keys;
  if (present.count("calls") > 0) {
    PGresult* result = db.Query(kQueryKeys, 0, nullptr);
    if (result == nullptr) {
      *problem = db.last_error();
      return false;
    }
    for (int row = 0; row < PQntuples(result); ++row) keys.emplace_back(PQgetvalue(result, row, 0));
    PQclear(result);
  }
  // Each key is named only without its query, which may hold a token.
  for (const std::string& former : keys) {
    const std::string key = former.substr(0, former.find('?'));
    if (!MoveFormerKey(db, key, former, problem)) return false;
    const char* const values[] = {former.c_str()};
    std::string left;
    // Counts what the move skipped: of 5 calls with 2 already under the new key, 3 move and left
    // is "2".
    if (!db.Value(kLeft, 1, values, &left)) {
      *problem = db.last_error();
      return false;
    }
    *done += ", the rows of " + key + " with a query moved to it";
    if (left == "0") continue;
    // Calls stored under both keys stay apart, for a person to decide,
    // under a key that shows no token.
    if (!MoveFormerKey(db, Shown(former), former, problem)) return false;
    *done += " but " + left + " stored under both, kept under \"" + Shown(former) + "\"";
  }
  *done += ")";
  return true;
}

}  // namespace kalvenor::host
