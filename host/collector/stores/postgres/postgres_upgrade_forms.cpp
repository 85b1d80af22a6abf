/*
 * Brings the tables of an older database up to the newer forms, table by table in the order of
 * Tables(). In each table the CHECK constraints go first, then the unique keys, each after its
 * repeated rows are deleted, then the further indexes. The steps share strings that gather the
 * wording: added and deleted for the log, broken for a refusal. The first failure ends the run
 * with false; undoing the earlier steps is left to the caller's transaction, which must be open
 * for the savepoint to work.
 */
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "host/collector/stores/postgres/postgres_tables.h"
#include "host/collector/stores/postgres/postgres_upgrade.h"

namespace kalvenor::host {
namespace {

// After a failed statement PostgreSQL refuses further queries in the transaction; going back to
// this point lets the breaking rows be counted.
constexpr char kSavepoint[] = "SAVEPOINT checks";
constexpr char kBackToSavepoint[] = "ROLLBACK TO SAVEPOINT checks";
constexpr char kCheckViolation[] = "23514";
// A constraint or index of the name on the table: a form that is there
// already (made by hand, or by an upgrade's earlier try) is kept.
constexpr char kFormThere[] =
    "SELECT EXISTS (SELECT 1 FROM pg_constraint WHERE conrelid = $1::regclass AND conname = $2)"
    " OR EXISTS (SELECT 1 FROM pg_index WHERE indrelid = $1::regclass AND indexrelid = to_regclass($2))";

// The forms of the versions after from that the table lacks; false with
// the database's error.
template <typename Form>
bool Lacking(PostgresConnection& db, const PostgresTable& table, const std::vector<Form>& forms, int from,
             std::vector<const Form*>* lacking) {
  for (const Form& form : forms) {
    // With from at 3, a form with since 3 is passed over and one with since 4 is looked up.
    if (form.since <= from) continue;
    const char* const values[] = {table.name, form.name};
    std::string there;
    if (!db.Value(kFormThere, 2, values, &there)) return false;
    if (there != "t") lacking->push_back(&form);
  }
  return true;
}

// PQcmdTuples gives the count as text, empty for a statement that has none; the parse then leaves
// rows at 0.
int64_t Affected(PGresult* result) {
  int64_t rows = 0;
  const char* count = PQcmdTuples(result);
  std::from_chars(count, count + std::strlen(count), rows);
  return rows;
}

std::string Rows(int64_t count) { return std::to_string(count) + (count == 1 ? " row" : " rows"); }

// The constraints of the versions after from, added in one ALTER TABLE (one
// scan of the table). When a row breaks one, the rows that break each are
// counted for the refusal, which *broken then holds.
bool AddChecks(PostgresConnection& db, const PostgresTable& table, int from, std::string* added,
               std::string* broken) {
  std::vector<const PostgresCheck*> lacking;
  if (!Lacking(db, table, table.checks, from, &lacking)) return false;
  std::string alter;
  for (const PostgresCheck* each : lacking) {
    const PostgresCheck& check = *each;
    alter += std::string(alter.empty() ? "ALTER TABLE " + std::string(table.name) + " " : ", ") + "ADD CONSTRAINT " +
             check.name + " CHECK (" + check.condition + ")";
    *added += std::string(added->empty() ? "" : ", ") + "the constraint " + check.name;
  }
  if (alter.empty()) return true;
  if (!db.Command(kSavepoint)) return false;
  if (db.Command(alter.c_str())) return true;
  // Any other failure, such as a lock time-out, leaves broken empty, so UpgradeForms reports the
  // connection's error instead.
  if (db.last_state() != kCheckViolation || !db.Command(kBackToSavepoint)) return false;
  for (const PostgresCheck* each : lacking) {
    const PostgresCheck& check = *each;
    // A CHECK passes a row whose condition is NULL, and WHERE NOT (NULL) leaves it out too, so the
    // count takes in just the rows that the constraint refuses.
    const std::string count = "SELECT count(*) FROM " + std::string(table.name) + " WHERE NOT (" + check.condition + ")";
    std::string rows;
    if (!db.Value(count.c_str(), 0, nullptr, &rows)) return false;
    if (rows == "0") continue;
    const int64_t n = std::stoll(rows);
    *broken += std::string(broken->empty() ? "" : "; ") + Rows(n) + " of " + table.name + (n == 1 ? " breaks" : " break") +
               " the constraint " + check.name + " (" + check.condition + ")";
  }
  db.SetError(*broken, kCheckViolation);
  return false;
}

// Deletes the rows that repeat the key (NULLs equal where the key holds
// them so), keeping the one of the lowest id, and adds the key.
bool AddKey(PostgresConnection& db, const PostgresTable& table, const PostgresIndex& key, std::string* added,
            std::string* deleted) {
  std::string same;
  for (const std::string& name : ColumnNames(key.columns)) {
    bool nullable = false;
    for (const PostgresColumn& column : table.columns) nullable = nullable || (name == column.name && !column.not_null);
    // A plain = is not true of NULLs, so rows with a NULL in a plain key's column are kept, as
    // that key allows them. Only a nullable column of a nulls_not_distinct key takes NULLs as
    // equal; this goes by the key's record, even on a server where the key is then made as a plain
    // one.
    same += " AND d." + name + (nullable && key.nulls_not_distinct ? " IS NOT DISTINCT FROM k." : " = k.") + name;
  }
  // Of rows with ids 5, 7 and 9 and the same key, 7 and 9 find a lower one and go, while 5 finds
  // none and stays; 9 matches twice but is deleted and counted once, so repeated is 2.
  const std::string remove = "DELETE FROM " + std::string(table.name) + " AS d USING " + table.name +
                             " AS k WHERE k.id < d.id" + same;
  PGresult* result = db.Query(remove.c_str(), 0, nullptr);
  if (result == nullptr) return false;
  const int64_t repeated = Affected(result);
  PQclear(result);
  if (repeated > 0) {
    *deleted += std::string(deleted->empty() ? "" : ", ") + "deleted " + Rows(repeated) + " of " + table.name +
                " that repeated a row of the key " + key.name + " (the one of the lowest id kept)";
  }
  // Comes after the delete, since a repeated row still there would make this fail.
  const std::string add =
      "ALTER TABLE " + std::string(table.name) + " ADD " + KeyClause(key, TakesNullsNotDistinct(db));
  *added += std::string(added->empty() ? "" : ", ") + "the key " + key.name;
  return db.Command(add.c_str());
}

bool UpgradeTable(PostgresConnection& db, const PostgresTable& table, int from, std::string* added,
                  std::string* deleted, std::string* broken) {
  // Done first, so that a table with rows that break a constraint is refused before any of its
  // rows are deleted.
  if (!AddChecks(db, table, from, added, broken)) return false;
  std::vector<const PostgresIndex*> keys;
  std::vector<const PostgresIndex*> indexes;
  if (!Lacking(db, table, table.unique_keys, from, &keys) || !Lacking(db, table, table.indexes, from, &indexes)) {
    return false;
  }
  for (const PostgresIndex* key : keys) {
    if (!AddKey(db, table, *key, added, deleted)) return false;
  }
  for (const PostgresIndex* index : indexes) {
    *added += std::string(added->empty() ? "" : ", ") + "the index " + index->name;
    if (!db.Command(CreateIndex(table, *index).c_str())) return false;
  }
  return true;
}

}  // namespace

bool UpgradeForms(PostgresConnection& db, const std::set<std::string>& present, int from, std::string* done,
                  std::string* problem) {
  std::string added;
  std::string deleted;
  std::string broken;
  std::string took;
  const bool ok = UnderUpgradeLimits(
      db,
      [&] {
        for (const PostgresTable& table : Tables()) {
          if (present.count(table.name) > 0 && !UpgradeTable(db, table, from, &added, &deleted, &broken)) return false;
        }
        return true;
      },
      &took);
  const std::string steps = "from version " + std::to_string(from) + " to " + std::to_string(kSchemaVersion);
  // Only rows that break a CHECK fill broken, and the first such table ends the loop, so the
  // message speaks of one table.
  if (!ok && !broken.empty()) {
    *problem = "cannot upgrade the database's schema " + steps + ": " + broken +
               "; the tables are left as they were (kalvenor-host never writes such rows: correct them, and start "
               "again)";
    return false;
  }
  if (!ok) {
    *problem = UpgradeProblem(db, steps);
    return false;
  }
  if (added.empty()) added = "its forms there already";
  *done = "upgraded the database's schema " + steps + " (" + added + (deleted.empty() ? "" : "; " + deleted) +
          ") in " + took + " s";
  return true;
}

}  // namespace kalvenor::host
