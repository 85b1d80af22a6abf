#include "host/collector/stores/postgres/postgres_upgrade.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/collector/stores/postgres/postgres_tables.h"

namespace kalvenor::host {
namespace {

// The unique constraints of a table on the given columns (sorted, joined by
// commas): version 1 made its key with another order of the columns.
constexpr char kKeyConstraints[] =
    "SELECT c.conname FROM pg_constraint AS c WHERE c.conrelid = $1::regclass AND c.contype = 'u'"
    " AND (SELECT string_agg(a.attname, ',' ORDER BY a.attname) FROM pg_attribute AS a"
    " WHERE a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey)) = $2";
// A rewrite of a large table may take long: it gets an hour, and a stop
// still ends it (the transaction is then rolled back). Its locks it waits
// for no longer than the start's lock time-out, so that the tables' readers
// do not queue behind it.
constexpr char kUpgradeLimits[] =
    "SET LOCAL statement_timeout = '1h'; SET LOCAL lock_timeout = '2s'; SET LOCAL extra_float_digits = 1";
constexpr std::chrono::milliseconds kUpgradeWait{3600000 + 10000};

std::string Quoted(PGconn* conn, const std::string& name) {
  char* quoted = PQescapeIdentifier(conn, name.c_str(), name.size());
  if (quoted == nullptr) return std::string();
  std::string text = quoted;
  PQfreemem(quoted);
  return text;
}

// Drops the version 1 key and index, which the new ones replace (dropped
// first, so that the rewrite does not build them again).
bool DropOldKeys(PostgresConnection& db, const PostgresTable& table) {
  if (table.index != nullptr) {
    const std::string drop = "DROP INDEX IF EXISTS " + KeyName(table);
    if (!db.Command(drop.c_str())) return false;
  }
  if (table.unique_key == nullptr) return true;
  const std::string columns = SortedColumns(table.unique_key);
  const char* const values[] = {table.name, columns.c_str()};
  PGresult* result = db.Query(kKeyConstraints, 2, values);
  if (result == nullptr) return false;
  std::vector<std::string> names;
  for (int row = 0; row < PQntuples(result); ++row) names.emplace_back(PQgetvalue(result, row, 0));
  PQclear(result);
  for (const std::string& name : names) {
    const std::string drop = "ALTER TABLE " + std::string(table.name) + " DROP CONSTRAINT " + Quoted(db.get(), name);
    if (!db.Command(drop.c_str())) return false;
  }
  return true;
}

bool AddNewKeys(PostgresConnection& db, const PostgresTable& table) {
  if (table.unique_key != nullptr) {
    const std::string add = "ALTER TABLE " + std::string(table.name) + " ADD CONSTRAINT " + KeyName(table) +
                            " UNIQUE (" + table.unique_key + ")";
    if (!db.Command(add.c_str())) return false;
  }
  if (table.index == nullptr) return true;
  const std::string add = "CREATE INDEX " + KeyName(table) + " ON " + table.name + " (" + table.index + ")";
  return db.Command(add.c_str());
}

// ALTER TABLE with every column of the table that version 1 typed
// otherwise; *changed lists them as "table.column to type".
std::string Retypes(const PostgresTable& table, std::string* changed) {
  std::string alter;
  for (const Retyped& retyped : Version1Retyped()) {
    if (std::strcmp(retyped.table, table.name) != 0) continue;
    const char* type = nullptr;
    for (const PostgresColumn& column : table.columns) {
      if (std::strcmp(column.name, retyped.column) == 0) type = column.type;
    }
    alter += std::string(alter.empty() ? "ALTER TABLE " + std::string(table.name) + " " : ", ") + "ALTER COLUMN " +
             retyped.column + " TYPE " + type + " USING " + retyped.conversion;
    *changed += std::string(changed->empty() ? "" : ", ") + table.name + "." + retyped.column + " to " + type;
  }
  return alter;
}

bool UpgradeTable(PostgresConnection& db, const PostgresTable& table, std::string* changed) {
  const std::string alter = Retypes(table, changed);
  if (alter.empty()) return true;
  return DropOldKeys(db, table) && db.Command(alter.c_str()) && AddNewKeys(db, table);
}

}  // namespace

bool UpgradeFromVersion1(PostgresConnection& db, const std::set<std::string>& present, std::string* done,
                         std::string* problem) {
  const auto started = std::chrono::steady_clock::now();
  const std::chrono::milliseconds usual = db.limits().limit;
  db.limits().limit = kUpgradeWait;
  std::string changed;
  bool ok = db.Command(kUpgradeLimits);
  for (const PostgresTable& table : Tables()) {
    if (ok && present.count(table.name) > 0) ok = UpgradeTable(db, table, &changed);
  }
  std::string calls = "0";
  const char* const none[] = {nullptr};
  if (ok && present.count("calls") > 0) ok = db.Value("SELECT count(*) FROM calls", 0, none, &calls);
  db.limits().limit = usual;
  if (!ok) {
    // Only a refused right is the role's to mend; a lock or a lost session
    // heals with a new try.
    const bool refused = db.last_state() == "42501";
    *problem = "cannot upgrade the database's schema from version 1 to " + std::to_string(kSchemaVersion) + ": " +
               db.last_error() + "; the tables are left as they were" +
               (refused ? " (run the host once as the tables' owner)" : "");
    return false;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char took[32];
  std::snprintf(took, sizeof took, "%.1f", seconds);
  *done = "upgraded the database's schema from version 1 to " + std::to_string(kSchemaVersion) + " (" + changed +
          ", the keys led by number and start) with its " + calls + " calls in " + took + " s";
  return true;
}

}  // namespace kalvenor::host
