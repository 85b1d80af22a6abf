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
// The unique keys of a table, each as its sorted column names.
constexpr char kUniqueKeys[] =
    "SELECT string_agg(a.attname, ',' ORDER BY a.attname) FROM pg_index i"
    " CROSS JOIN LATERAL unnest(i.indkey) AS k(attnum)"
    " JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum"
    " WHERE i.indrelid = $1::regclass AND i.indisunique AND i.indpred IS NULL GROUP BY i.indexrelid";

constexpr char kStart[] = "timestamp without time zone";
constexpr char kKey[] = "number, start, called, duration_s, aoc_server";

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

std::string SortedColumns(const char* list) {
  std::vector<std::string> names;
  std::stringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    name.erase(0, name.find_first_not_of(' '));
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& each : names) joined += (joined.empty() ? "" : ",") + each;
  return joined;
}

const std::vector<PostgresTable>& Tables() {
  static const std::vector<PostgresTable> tables = {
      {"calls",
       {{"id", "bigint", true, "GENERATED ALWAYS AS IDENTITY"},
        {"aoc_server", "text", true, nullptr},
        {"start", kStart, true, nullptr},
        {"duration_s", "bigint", true, nullptr},
        {"number", "text", true, nullptr},
        {"called", "text", true, nullptr},
        {"amount", "numeric", false, nullptr}},
       "id", kKey, nullptr},
      {"calls_file_export",
       {{"aoc_server", "text", true, nullptr},
        {"file", "text", true, nullptr},
        {"last_id", "bigint", true, nullptr},
        {"size", "bigint", true, nullptr}},
       "aoc_server, file", nullptr, nullptr},
      // A delivery of a stored call with another amount: the stored row is
      // kept, the delivery lands here, once per delivered amount.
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
       "id", nullptr, kKey},
      // A call the server refused: its fields as delivered (UTF-8,
      // tab-separated: start, duration, number, called, amount) and why.
      {"refused_calls",
       {{"id", "bigint", true, "GENERATED ALWAYS AS IDENTITY"},
        {"aoc_server", "text", true, nullptr},
        {"call", "bytea", true, nullptr},
        {"reason", "text", true, nullptr},
        {"refused_at", "timestamp with time zone", true, "DEFAULT now()"}},
       "id", nullptr, "aoc_server"},
      {"schema_version", {{"version", "integer", true, nullptr}}, "version", nullptr, nullptr},
      // The exchanges that a host named (--exchange): each canonical URL
      // belongs to one name, which every host polling that URL stores under.
      {"exchanges", {{"url", "text", true, nullptr}, {"name", "text", true, nullptr}}, "url", nullptr, nullptr},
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

std::string KeyName(const PostgresTable& table) { return std::string(table.name) + "_key"; }

// Appended piece by piece: GCC 12's -Wrestrict misreads a literal joined to
// a temporary here in Release builds.
std::string CreateTable(const PostgresTable& table) {
  std::string sql = "CREATE TABLE ";
  sql.append(table.name).append(" (");
  for (const PostgresColumn& column : table.columns) {
    if (&column != &table.columns.front()) sql.append(", ");
    sql.append(column.name).append(" ").append(column.type);
    if (column.not_null) sql.append(" NOT NULL");
    if (column.generated != nullptr) sql.append(" ").append(column.generated);
  }
  if (table.primary_key != nullptr) sql.append(", PRIMARY KEY (").append(table.primary_key).append(")");
  if (table.unique_key != nullptr) {
    sql.append(", CONSTRAINT ").append(KeyName(table)).append(" UNIQUE (").append(table.unique_key).append(")");
  }
  sql.append(")");
  if (table.index != nullptr) {
    sql.append("; CREATE INDEX ").append(KeyName(table)).append(" ON ").append(table.name);
    sql.append(" (").append(table.index).append(")");
  }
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
  const bool unkeyed = version < kVersionKeyedSince && std::strcmp(table.name, "schema_version") == 0;
  for (const char* key : {table.primary_key, table.unique_key}) {
    if (key == nullptr || (unkeyed && key == table.primary_key)) continue;
    const std::string wanted = SortedColumns(key);
    if (std::find(keys.begin(), keys.end(), wanted) == keys.end()) {
      return made + ": it has no unique key on (" + wanted + ")";
    }
  }
  return std::string();
}

}  // namespace kalvenor::host
