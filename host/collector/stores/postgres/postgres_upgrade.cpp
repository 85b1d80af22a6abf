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

// The keys and indexes that the upgrade from version 1 remakes: those of
// the version it reaches.
bool Remade(const PostgresIndex& form) { return form.since <= kVersion1UpgradeReaches; }

// Drops the version 1 keys and indexes, which the new ones replace
// (dropped first, so that the rewrite does not build them again).
bool DropOldKeys(PostgresConnection& db, const PostgresTable& table) {
  for (const PostgresIndex& index : table.indexes) {
    if (!Remade(index)) continue;
    const std::string drop = "DROP INDEX IF EXISTS " + std::string(index.name);
    if (!db.Command(drop.c_str())) return false;
  }
  for (const PostgresIndex& key : table.unique_keys) {
    if (!Remade(key)) continue;
    const std::string columns = SortedColumns(key.columns);
    const char* const values[] = {table.name, columns.c_str()};
    PGresult* result = db.Query(kKeyConstraints, 2, values);
    if (result == nullptr) return false;
    std::vector<std::string> names;
    for (int row = 0; row < PQntuples(result); ++row) names.emplace_back(PQgetvalue(result, row, 0));
    PQclear(result);
    for (const std::string& name : names) {
      const std::string drop =
          "ALTER TABLE " + std::string(table.name) + " DROP CONSTRAINT " + QuotedName(db.get(), name);
      if (!db.Command(drop.c_str())) return false;
    }
  }
  return true;
}

bool AddNewKeys(PostgresConnection& db, const PostgresTable& table) {
  for (const PostgresIndex& key : table.unique_keys) {
    if (!Remade(key)) continue;
    const std::string add = "ALTER TABLE " + std::string(table.name) + " ADD " + KeyClause(key, false);
    if (!db.Command(add.c_str())) return false;
  }
  for (const PostgresIndex& index : table.indexes) {
    if (Remade(index) && !db.Command(CreateIndex(table, index).c_str())) return false;
  }
  return true;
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

std::string QuotedName(PGconn* conn, const std::string& name) {
  char* quoted = PQescapeIdentifier(conn, name.c_str(), name.size());
  if (quoted == nullptr) return std::string();
  std::string text = quoted;
  PQfreemem(quoted);
  return text;
}

std::string UpgradeProblem(const PostgresConnection& db, const std::string& steps) {
  // Only a refused right is the role's to mend; a lock or a lost session
  // heals with a new try.
  const bool refused = db.last_state() == "42501";
  return "cannot upgrade the database's schema " + steps + ": " + db.last_error() +
         "; the tables are left as they were" + (refused ? " (run the host once as the tables' owner)" : "");
}

bool UnderUpgradeLimits(PostgresConnection& db, const std::function<bool()>& steps, std::string* seconds) {
  const auto started = std::chrono::steady_clock::now();
  const std::chrono::milliseconds usual = db.limits().limit;
  db.limits().limit = kUpgradeWait;
  const bool ok = db.Command(kUpgradeLimits) && steps();
  db.limits().limit = usual;
  char took[32];
  std::snprintf(took, sizeof took, "%.1f",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  *seconds = took;
  return ok;
}

bool UpgradeFromVersion1(PostgresConnection& db, const std::set<std::string>& present, std::string* done,
                         std::string* problem) {
  std::string changed;
  std::string calls = "0";
  std::string took;
  const bool ok = UnderUpgradeLimits(
      db,
      [&] {
        for (const PostgresTable& table : Tables()) {
          if (present.count(table.name) > 0 && !UpgradeTable(db, table, &changed)) return false;
        }
        const char* const none[] = {nullptr};
        return present.count("calls") == 0 || db.Value("SELECT count(*) FROM calls", 0, none, &calls);
      },
      &took);
  const std::string steps = "from version 1 to " + std::to_string(kVersion1UpgradeReaches);
  if (!ok) {
    *problem = UpgradeProblem(db, steps);
    return false;
  }
  *done = "upgraded the database's schema " + steps + " (" + changed + ", the keys led by number and start) with its " +
          calls + " calls in " + took + " s";
  return true;
}

}  // namespace kalvenor::host
