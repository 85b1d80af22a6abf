#include "host/collector/stores/sqlite/call_store_sqlite_schema.h"
#include "host/collector/stores/sqlite/sqlite_file_state.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kalvenor::host {
namespace {

// The host's tables, each made as written here. The checks compare an
// existing file's tables with these same statements run in an empty
// in-memory schema, so that this list is the only description of them.
struct SqliteTable {
  const char* name;
  const char* create;  // "%s" stands for the schema
};
constexpr SqliteTable kTables[] = {
    // seq numbers the calls in the order they were stored (the rowid, made
    // explicit so that VACUUM keeps it); the export mark counts it. The
    // unique key begins with the start: a server's body is in time order,
    // so its index grows at its end instead of at random places.
    {"calls",
     "CREATE TABLE %s.calls ("
     " seq INTEGER PRIMARY KEY,"
     " start TEXT NOT NULL,"
     " duration_s INTEGER NOT NULL,"
     " number TEXT NOT NULL,"
     " called TEXT NOT NULL,"
     " amount REAL,"
     " UNIQUE (start, duration_s, number, called))"},
    {"calls_file_export",
     "CREATE TABLE %s.calls_file_export ("
     " file TEXT PRIMARY KEY,"
     " last_rowid INTEGER NOT NULL,"
     " size INTEGER NOT NULL)"},
    // A delivery of a stored call with another amount: the stored row is
    // kept, the delivery lands here. delivered_at is UTC.
    {"call_conflicts",
     "CREATE TABLE %s.call_conflicts ("
     " start TEXT NOT NULL,"
     " duration_s INTEGER NOT NULL,"
     " number TEXT NOT NULL,"
     " called TEXT NOT NULL,"
     " stored_amount REAL,"
     " delivered_amount REAL,"
     " delivered_at TEXT NOT NULL)"},
    {"schema_version", "CREATE TABLE %s.schema_version (version INTEGER NOT NULL)"},
};
// The calls table of schema version 1 (and of hosts before the version
// table), kept to check such a file before it is upgraded in place.
constexpr SqliteTable kCallsVersion1 = {
    "calls",
    "CREATE TABLE %s.calls ("
    " start TEXT NOT NULL,"
    " duration_s INTEGER NOT NULL,"
    " number TEXT NOT NULL,"
    " called TEXT NOT NULL,"
    " amount REAL,"
    " PRIMARY KEY (number, called, start, duration_s))"};
static_assert(std::string_view(kTables[0].name) == "calls");
constexpr char kConflictsIndex[] =
    "CREATE INDEX IF NOT EXISTS main.call_conflicts_key ON call_conflicts (number, called, start, duration_s)";

constexpr char kColumns[] =
    "SELECT name || ' ' || upper(type) || CASE WHEN \"notnull\" THEN ' NOT NULL' ELSE '' END"
    " FROM pragma_table_info(?1, ?2)";
// Each unique key as its column names, sorted and joined by commas.
constexpr char kUniqueKeys[] =
    "SELECT (SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info(l.name, ?2) ORDER BY name))"
    " FROM pragma_index_list(?1, ?2) AS l WHERE l.\"unique\" AND NOT l.partial";
constexpr char kTableNames[] =
    "SELECT name FROM main.sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
    " ORDER BY name";

std::string Create(const SqliteTable& table, const char* schema) {
  std::string sql = table.create;
  sql.replace(sql.find("%s"), 2, schema);
  return sql;
}

bool Exec(sqlite3* db, const std::string& sql, std::string* error) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  *error = sqlite3_errmsg(db);
  return false;
}

// The first column of every row of a query with up to two text parameters.
bool Texts(sqlite3* db, const char* sql, const std::vector<std::string>& parameters, std::vector<std::string>* rows,
           std::string* error) {
  rows->clear();
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  for (size_t i = 0; i < parameters.size(); ++i) {
    sqlite3_bind_text(query, static_cast<int>(i + 1), parameters[i].c_str(), -1, SQLITE_TRANSIENT);
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(query, 0);
    rows->emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  }
  if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db);
  sqlite3_finalize(query);
  return rc == SQLITE_DONE;
}

bool Contains(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows) {
    if (row == text) return true;
  }
  return false;
}

// What an existing host table lacks of the one made in the schema model, or
// empty.
bool CheckTable(sqlite3* db, const SqliteTable& table, const std::string& model, std::string* problem, bool* foreign) {
  std::vector<std::string> expected;
  std::vector<std::string> found;
  const std::string name = table.name;
  if (!Exec(db, Create(table, model.c_str()), problem) || !Texts(db, kColumns, {name, model}, &expected, problem) ||
      !Texts(db, kColumns, {name, "main"}, &found, problem)) {
    return false;
  }
  for (const std::string& column : expected) {
    if (!Contains(found, column)) {
      *foreign = true;
      *problem = "the table " + name + " is not the one kalvenor-host makes: it has no column \"" + column + "\"";
      return false;
    }
  }
  if (!Texts(db, kUniqueKeys, {name, model}, &expected, problem) ||
      !Texts(db, kUniqueKeys, {name, "main"}, &found, problem)) {
    return false;
  }
  for (const std::string& key : expected) {
    if (!Contains(found, key)) {
      *foreign = true;
      *problem = "the table " + name + " is not the one kalvenor-host makes: it has no unique key on (" + key + ")";
      return false;
    }
  }
  return true;
}

// The calls are numbered by their rowid (version 1) or by seq, which must
// be that rowid (version 2): the export mark counts them.
bool CheckNumbering(sqlite3* db, int version, std::string* problem, bool* foreign) {
  sqlite3_stmt* rowid = nullptr;
  const bool has_rowid = sqlite3_prepare_v2(db, "SELECT rowid FROM main.calls LIMIT 0", -1, &rowid, nullptr) == SQLITE_OK;
  sqlite3_finalize(rowid);
  if (!has_rowid) {
    *foreign = true;
    *problem = "the table calls is not the one kalvenor-host makes: it has no rowid";
    return false;
  }
  if (version < 2) return true;
  std::vector<std::string> key;
  if (!Texts(db, "SELECT group_concat(name) FROM pragma_table_info('calls', 'main') WHERE pk > 0", {}, &key, problem)) {
    return false;
  }
  if (key.size() != 1 || key[0] != "seq") {
    *foreign = true;
    *problem = "the table calls is not the one kalvenor-host makes: seq is not its INTEGER PRIMARY KEY";
    return false;
  }
  return true;
}

// The number in schema_version (0 when the table is missing or empty: a
// file of a host before the version table, which held version 1's tables).
bool ReadVersion(sqlite3* db, bool present, int* version, std::string* error) {
  *version = 0;
  if (!present) return true;
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT max(version) FROM main.schema_version", -1, &query, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  const int rc = sqlite3_step(query);
  *version = rc == SQLITE_ROW && sqlite3_column_type(query, 0) != SQLITE_NULL ? sqlite3_column_int(query, 0) : 0;
  if (rc != SQLITE_ROW) *error = sqlite3_errmsg(db);
  sqlite3_finalize(query);
  return rc == SQLITE_ROW;
}

int64_t CountCalls(sqlite3* db) {
  sqlite3_stmt* query = nullptr;
  int64_t count = 0;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM main.calls", -1, &query, nullptr) == SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW) {
    count = sqlite3_column_int64(query, 0);
  }
  sqlite3_finalize(query);
  return count;
}

// Version 1's calls table, checked, becomes version 2's with the same rows
// and numbers (its rowids become seq), so that the export marks still hold.
bool UpgradeCalls(sqlite3* db, std::string* problem, bool* foreign) {
  return CheckTable(db, kCallsVersion1, "version1", problem, foreign) && CheckNumbering(db, 1, problem, foreign) &&
         Exec(db, "ALTER TABLE main.calls RENAME TO calls_version1", problem) &&
         Exec(db, Create(kTables[0], "main"), problem) &&
         Exec(db,
              "INSERT INTO main.calls (seq, start, duration_s, number, called, amount)"
              " SELECT rowid, start, duration_s, number, called, amount FROM main.calls_version1 ORDER BY rowid",
              problem) &&
         Exec(db, "DROP TABLE main.calls_version1", problem);
}

bool CheckAndCreate(sqlite3* db, std::string* problem, bool* foreign, std::string* note) {
  std::vector<std::string> present;
  if (!Texts(db, kTableNames, {}, &present, problem)) return false;
  const bool has_calls = Contains(present, "calls");
  if (!has_calls) {
    std::string others;
    for (const std::string& name : present) {
      bool ours = false;
      for (const SqliteTable& table : kTables) ours = ours || name == table.name;
      if (!ours) others += (others.empty() ? "" : ", ") + name;
    }
    if (!others.empty()) {
      *foreign = true;
      *problem = "the file holds tables of another program (" + others +
                 ") and no calls table; give kalvenor-host a database file of its own";
      return false;
    }
  }
  // A newer host's tables may differ in ways this one cannot tell.
  int version = 0;
  if (!ReadVersion(db, Contains(present, "schema_version"), &version, problem)) return false;
  if (version > kSqliteSchemaVersion) {
    *foreign = true;
    *problem = "the database is of schema version " + std::to_string(version) +
               ", written by a newer kalvenor-host; this one knows version " + std::to_string(kSqliteSchemaVersion);
    return false;
  }
  const bool upgrade = has_calls && version < 2;
  for (const SqliteTable& table : kTables) {
    const bool calls = std::string_view(table.name) == "calls";
    if (calls && upgrade) {
      if (!UpgradeCalls(db, problem, foreign)) return false;
    } else if (Contains(present, table.name)) {
      if (!CheckTable(db, table, "expected", problem, foreign)) return false;
      if (calls && !CheckNumbering(db, version, problem, foreign)) return false;
    } else if (!Exec(db, Create(table, "main"), problem)) {
      return false;
    }
  }
  if (version != kSqliteSchemaVersion &&
      !Exec(db, "DELETE FROM main.schema_version; INSERT INTO main.schema_version (version) VALUES (" +
                    std::to_string(kSqliteSchemaVersion) + ")",
            problem)) {
    return false;
  }
  if (upgrade) {
    *note = "upgraded from schema version " + std::to_string(std::max(version, 1)) + " to " +
            std::to_string(kSqliteSchemaVersion) + " (" + std::to_string(CountCalls(db)) +
            " stored calls kept, with their numbers and the calls files' export marks)";
  }
  return Exec(db, kConflictsIndex, problem);
}

}  // namespace

bool PrepareSqliteSchema(sqlite3* db, std::string* problem, bool* foreign, std::string* note, bool* full) {
  *foreign = false;
  *full = false;
  note->clear();
  // The models of the tables to check against: this version's, and
  // version 1's calls table for an upgrade. Attached outside the
  // transaction, which may not detach them.
  if (!Exec(db, "ATTACH ':memory:' AS expected", problem)) return false;
  if (!Exec(db, "ATTACH ':memory:' AS version1", problem)) {
    std::string ignored;
    Exec(db, "DETACH expected", &ignored);
    return false;
  }
  bool ok = Exec(db, "BEGIN IMMEDIATE", problem);
  if (ok) ok = CheckAndCreate(db, problem, foreign, note);
  if (ok) ok = Exec(db, "COMMIT", problem);
  // Before the rollback and the detaching put their own error in its place.
  if (!ok) *full = SqliteDiskFull(db);
  if (!ok && !sqlite3_get_autocommit(db)) {
    std::string ignored;
    Exec(db, "ROLLBACK", &ignored);
  }
  std::string ignored;
  Exec(db, "DETACH version1", &ignored);
  Exec(db, "DETACH expected", &ignored);
  return ok;
}

}  // namespace kalvenor::host
