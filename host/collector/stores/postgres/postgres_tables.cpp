#include "host/collector/stores/postgres/postgres_tables.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace kalvenor::host {
namespace {

// The columns of a table as "name type [not null] [generated]", one per row.
constexpr char kColumns[] =
    "SELECT attname || ' ' || format_type(atttypid, atttypmod)"
    " || CASE WHEN attnotnull THEN ' not null' ELSE '' END"
    " || CASE WHEN attidentity <> '' OR atthasdef THEN ' generated' ELSE '' END"
    " FROM pg_attribute WHERE attrelid = $1::regclass AND attnum > 0 AND NOT attisdropped";
// The unique keys of a table, each as its sorted column names, with
// " nulls not distinct" after a key of that form.
constexpr char kUniqueKeys[] =
    "SELECT string_agg(a.attname, ',' ORDER BY a.attname) || CASE WHEN pg_get_indexdef(i.indexrelid)"
    " LIKE '% NULLS NOT DISTINCT%' THEN ' nulls not distinct' ELSE '' END FROM pg_index i"
    " CROSS JOIN LATERAL unnest(i.indkey) AS k(attnum)"
    " JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
    " WHERE i.indrelid = $1::regclass AND i.indisunique AND i.indpred IS NULL GROUP BY i.indexrelid";
// The indexes of a table, each as its column names in the index's order.
constexpr char kIndexes[] =
    "SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM pg_index i"
    " CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, n)"
    " JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
    " WHERE i.indrelid = $1::regclass AND i.indpred IS NULL GROUP BY i.indexrelid";
// The validated CHECK constraints of a table, by name.
constexpr char kChecks[] =
    "SELECT conname FROM pg_constraint WHERE conrelid = $1::regclass AND contype = 'c' AND convalidated";
constexpr char kNullsNotDistinct[] = " nulls not distinct";

constexpr char kStart[] = "timestamp without time zone";
constexpr char kKey[] = "number, start, called, duration_s, aoc_server";
constexpr char kConflictKey[] = "number, start, called, duration_s, aoc_server, delivered_amount";

const char* TypeIn(const PostgresTable& table, const PostgresColumn& column, int version) {
  if (version == 1) {
    for (const Retyped& retyped : Version1Retyped()) {
      if (std::strcmp(retyped.table, table.name) == 0 && std::strcmp(retyped.column, column.name) == 0) {
        return retyped.version1_type;
      }
    }
  }
  return column.type;
}

std::vector<std::string> Rows(PostgresConnection& db, const char* sql, const char* table, bool* failed) {
  std::vector<std::string> rows;
  const char* const name[] = {table};
  PGresult* result = db.Query(sql, 1, name);
  *failed = result == nullptr;
  for (int row = 0; result != nullptr && row < PQntuples(result); ++row) rows.emplace_back(PQgetvalue(result, row, 0));
  PQclear(result);
  return rows;
}

}  // namespace

std::vector<std::string> ColumnNames(const char* list) {
  std::vector<std::string> names;
  std::stringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    name.erase(0, name.find_first_not_of(' '));
    names.push_back(name);
  }
  return names;
}

std::string SortedColumns(const char* list) {
  std::vector<std::string> names = ColumnNames(list);
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& each : names) joined += (joined.empty() ? "" : ",") + each;
  return joined;
}

const std::vector<PostgresTable>& Tables() {
  static const std::vector<PostgresTable> tables = {
      // A call is never of a negative duration nor without a number; the
      // index on (aoc_server, start) finds an exchange's calls of a time.
      {"calls",
       {{"id", "bigint", true, "GENERATED ALWAYS AS IDENTITY"},
        {"aoc_server", "text", true, nullptr},
        {"start", kStart, true, nullptr},
        {"duration_s", "bigint", true, nullptr},
        {"number", "text", true, nullptr},
        {"called", "text", true, nullptr},
        {"amount", "numeric", false, nullptr}},
       "id",
       {{"calls_key", kKey, 1, false}},
       {{"calls_aoc_server_start_idx", "aoc_server, start", 4, false}},
       {{"calls_duration_s_check", "duration_s >= 0", 4}, {"calls_number_check", "number <> ''", 4}}},
      {"calls_file_export",
       {{"aoc_server", "text", true, nullptr},
        {"file", "text", true, nullptr},
        {"last_id", "bigint", true, nullptr},
        {"size", "bigint", true, nullptr}},
       "aoc_server, file",
       {},
       {},
       {}},
      // A delivery of a stored call with another amount: the stored row is
      // kept, the delivery lands here, once per delivered amount (NULL, an
      // amount that is not a number, once too).
      {"call_conflicts",
       {{"id", "bigint", true, "GENERATED ALWAYS AS IDENTITY"},
        {"aoc_server", "text", true, nullptr},
        {"start", kStart, true, nullptr},
        {"duration_s", "bigint", true, nullptr},
        {"number", "text", true, nullptr},
        {"called", "text", true, nullptr},
        {"stored_amount", "numeric", false, nullptr},
        {"delivered_amount", "numeric", false, nullptr},
        {"delivered_at", "timestamp with time zone", true, "DEFAULT now()"}},
       "id",
       {{"call_conflicts_amount_key", kConflictKey, 4, true}},
       {{"call_conflicts_key", kKey, 2, false}},
       {}},
      {"schema_version", {{"version", "integer", true, nullptr}}, "version", {}, {}, {}},
      // The exchanges that a host named (--exchange): each canonical URL
      // belongs to one name, which every host polling that URL stores under.
      {"exchanges", {{"url", "text", true, nullptr}, {"name", "text", true, nullptr}}, "url", {}, {}, {}},
      // The calls that the database refused to store: the call's fields as
      // delivered, tab-separated, and the database's message and SQLSTATE,
      // for a person to look at.
      {"refused_calls",
       {{"id", "bigint", true, "GENERATED ALWAYS AS IDENTITY"},
        {"aoc_server", "text", true, nullptr},
        {"call", "bytea", true, nullptr},
        {"reason", "text", true, nullptr},
        {"refused_at", "timestamp with time zone", true, "DEFAULT now()"}},
       "id",
       {},
       {{"refused_calls_aoc_server_idx", "aoc_server", 4, false}},
       {}},
  };
  return tables;
}

const std::vector<Retyped>& Version1Retyped() {
  // float8's text is its shortest exact form (with extra_float_digits
  // above 0), which numeric then holds as it is.
  static const std::vector<Retyped> retyped = {
      {"calls", "start", "text", "start::timestamp"},
      {"calls", "amount", "double precision", "amount::text::numeric"},
      {"call_conflicts", "start", "text", "start::timestamp"},
      {"call_conflicts", "stored_amount", "double precision", "stored_amount::text::numeric"},
      {"call_conflicts", "delivered_amount", "double precision", "delivered_amount::text::numeric"},
  };
  return retyped;
}

bool TakesNullsNotDistinct(const PostgresConnection& db) { return PQserverVersion(db.get()) >= 150000; }

std::string KeyClause(const PostgresIndex& key, bool nulls_not_distinct) {
  std::string clause = "CONSTRAINT ";
  clause.append(key.name).append(" UNIQUE ");
  if (key.nulls_not_distinct && nulls_not_distinct) clause.append("NULLS NOT DISTINCT ");
  return clause.append("(").append(key.columns).append(")");
}

std::string CreateIndex(const PostgresTable& table, const PostgresIndex& index) {
  std::string sql = "CREATE INDEX ";
  return sql.append(index.name).append(" ON ").append(table.name).append(" (").append(index.columns).append(")");
}

// Appended piece by piece: GCC 12's -Wrestrict misreads a literal joined to
// a temporary here in Release builds.
std::string CreateTable(const PostgresTable& table, bool nulls_not_distinct) {
  std::string sql = "CREATE TABLE ";
  sql.append(table.name).append(" (");
  for (const PostgresColumn& column : table.columns) {
    if (&column != &table.columns.front()) sql.append(", ");
    sql.append(column.name).append(" ").append(column.type);
    if (column.not_null) sql.append(" NOT NULL");
    if (column.generated != nullptr) sql.append(" ").append(column.generated);
  }
  if (table.primary_key != nullptr) sql.append(", PRIMARY KEY (").append(table.primary_key).append(")");
  for (const PostgresIndex& key : table.unique_keys) sql.append(", ").append(KeyClause(key, nulls_not_distinct));
  for (const PostgresCheck& check : table.checks) {
    sql.append(", CONSTRAINT ").append(check.name).append(" CHECK (").append(check.condition).append(")");
  }
  sql.append(")");
  for (const PostgresIndex& index : table.indexes) sql.append("; ").append(CreateIndex(table, index));
  return sql;
}

std::string CheckTable(PostgresConnection& db, const PostgresTable& table, int version, bool* failed) {
  const std::string made = "the table " + std::string(table.name) + " is not the one kalvenor-host made";
  const std::vector<std::string> columns = Rows(db, kColumns, table.name, failed);
  if (*failed) return db.last_error();
  for (const PostgresColumn& column : table.columns) {
    std::string expected = std::string(column.name) + " " + TypeIn(table, column, version);
    if (column.not_null) expected += " not null";
    if (column.generated != nullptr) expected += " generated";
    if (std::find(columns.begin(), columns.end(), expected) == columns.end()) {
      return made + ": it has no column \"" + expected + "\"";
    }
  }
  const std::vector<std::string> keys = Rows(db, kUniqueKeys, table.name, failed);
  if (*failed) return db.last_error();
  const auto has_key = [&keys](const std::string& wanted) {
    return std::find(keys.begin(), keys.end(), wanted) != keys.end();
  };
  const bool unkeyed = version < kVersionKeyedSince && std::strcmp(table.name, "schema_version") == 0;
  if (table.primary_key != nullptr && !unkeyed) {
    const std::string wanted = SortedColumns(table.primary_key);
    if (!has_key(wanted)) return made + ": it has no unique key on (" + wanted + ")";
  }
  const bool distinct_nulls_taken = TakesNullsNotDistinct(db);
  for (const PostgresIndex& key : table.unique_keys) {
    if (key.since > version) continue;
    const std::string wanted = SortedColumns(key.columns);
    // A key whose NULLs are not distinct holds a plain one's rule too.
    if (key.nulls_not_distinct && distinct_nulls_taken) {
      if (!has_key(wanted + kNullsNotDistinct)) {
        return made + ": it has no unique key on (" + wanted + ") with NULLS NOT DISTINCT";
      }
    } else if (!has_key(wanted) && !has_key(wanted + kNullsNotDistinct)) {
      return made + ": it has no unique key on (" + wanted + ")";
    }
  }
  const std::vector<std::string> indexes = Rows(db, kIndexes, table.name, failed);
  if (*failed) return db.last_error();
  for (const PostgresIndex& index : table.indexes) {
    if (index.since > version) continue;
    std::string wanted;
    for (const std::string& name : ColumnNames(index.columns)) wanted += (wanted.empty() ? "" : ",") + name;
    if (std::find(indexes.begin(), indexes.end(), wanted) == indexes.end()) {
      return made + ": it has no index on (" + wanted + ")";
    }
  }
  const std::vector<std::string> checks = Rows(db, kChecks, table.name, failed);
  if (*failed) return db.last_error();
  for (const PostgresCheck& check : table.checks) {
    if (check.since > version) continue;
    if (std::find(checks.begin(), checks.end(), check.name) == checks.end()) {
      return made + ": it has no constraint " + check.name + " (CHECK (" + check.condition + "))";
    }
  }
  return std::string();
}

}  // namespace kalvenor::host
