/*
 * Asks pg_locks and pg_stat_activity which other sessions hold locks on the host's tables or the
 * schema's advisory lock, and words the rows as one line of text. The query groups a session's
 * locks into one row and returns at most five sessions, lowest process number first. The
 * connection's error is saved before the query and put back after it, so the caller can still
 * report the failure that led here.
 */
#include "host/collector/stores/postgres/postgres_blockers.h"

#include <string>

#include "host/collector/stores/postgres/postgres_tables.h"

namespace kalvenor::host {
namespace {

// The advisory lock of the schema step (4837265019) as pg_locks shows a
// bigint key: its high and low 32 bits.
constexpr char kHolders[] =
    "SELECT a.pid, coalesce(a.usename, ''), coalesce(a.application_name, ''), coalesce(a.state, ''),"
    " coalesce(to_char(coalesce(a.xact_start, a.query_start), 'YYYY-MM-DD HH24:MI:SS TZ'), ''),"
    " string_agg(DISTINCT CASE WHEN l.locktype = 'advisory' THEN 'the schema lock' ELSE l.relation::regclass::text"
    " || ' (' || l.mode || ')' END, ', ')"
    " FROM pg_locks AS l JOIN pg_stat_activity AS a ON a.pid = l.pid"
    " WHERE l.granted AND l.pid <> pg_backend_pid() AND ($2 = 'all' OR l.mode IN ('ShareLock',"
    " 'ShareRowExclusiveLock', 'ExclusiveLock', 'AccessExclusiveLock'))"
    " AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())"
    " AND ((l.locktype = 'relation' AND l.relation IN (SELECT c.oid FROM pg_class AS c"
    " WHERE c.relname = ANY (string_to_array($1, ',')) AND c.relnamespace = current_schema()::regnamespace))"
    " OR (l.locktype = 'advisory' AND l.classid = 1 AND l.objid = 542297723 AND l.objsubid = 1))"
    " GROUP BY 1, 2, 3, 4, 5 ORDER BY 1 LIMIT 5";

}  // namespace

std::string LockHolders(PostgresConnection& db, bool writes_only) {
  std::string names;
  // Joined by commas without spaces, because the query splits $1 at each comma and compares the
  // names exactly.
  for (const PostgresTable& table : Tables()) names += (names.empty() ? "" : ",") + std::string(table.name);
  // Any value but "all" turns on the query's filter by lock mode, which covers the advisory lock
  // too.
  const char* const values[] = {names.c_str(), writes_only ? "writes" : "all"};
  const std::string error = db.last_error();
  const std::string state = db.last_state();
  PGresult* result = db.Query(kHolders, 2, values);
  // Put back before the result is tested, so a failed query leaves no error of its own.
  db.SetError(error, state);
  if (result == nullptr) return std::string();
  std::string text;
  for (int row = 0; row < PQntuples(result); ++row) {
    // The query turns a null state into an empty string, which would leave a gap in the sentence.
    std::string activity = PQgetvalue(result, row, 3);
    if (activity.empty()) activity = "a process of the server";
    text += std::string(text.empty() ? "held by " : "; ") + "process " + PQgetvalue(result, row, 0) + " (user " +
            PQgetvalue(result, row, 1) + ", application \"" + PQgetvalue(result, row, 2) + "\", " + activity +
            " since " + PQgetvalue(result, row, 4) + ", holding " + PQgetvalue(result, row, 5) + ")";
  }
  PQclear(result);
  return text;
}

}  // namespace kalvenor::host
