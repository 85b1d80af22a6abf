// The tables of the PostgreSQL store, written once: the statements that
// make them, the check of tables found, and the upgrade from the schema of
// version 1 are all built from these records.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_TABLES_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_TABLES_H_

#include <string>
#include <vector>

#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

// The schema version this host writes and reads.
inline constexpr int kSchemaVersion = 3;
// The version from which schema_version has its key.
inline constexpr int kVersionKeyedSince = 3;

struct PostgresColumn {
  const char* name;
  const char* type;       // as format_type() spells it, which CREATE TABLE takes too
  bool not_null;
  const char* generated;  // "GENERATED ALWAYS AS IDENTITY", "DEFAULT now()", or null
};

struct PostgresTable {
  const char* name;
  std::vector<PostgresColumn> columns;
  const char* primary_key;  // column list, or null
  const char* unique_key;   // column list in the index's order, or null
  const char* index;        // a further index's column list, or null
};

// Tables in the order they are made.
const std::vector<PostgresTable>& Tables();

// A column whose type version 1 had otherwise, and how its values become
// the new type.
struct Retyped {
  const char* table;
  const char* column;
  const char* version1_type;
  const char* conversion;
};
const std::vector<Retyped>& Version1Retyped();

// A column list's names, sorted and joined by commas: "a,b,c".
std::string SortedColumns(const char* list);

// CREATE TABLE (and CREATE INDEX) for a table in this version's form.
std::string CreateTable(const PostgresTable& table);
// The name of a table's unique key constraint, or of its further index.
std::string KeyName(const PostgresTable& table);

// Checks a table that exists against the form of version (1 to 3): every
// column with its type, and the unique keys by their columns. Empty when it
// fits; else what is wrong, or the database's error with *failed set.
std::string CheckTable(PostgresConnection& db, const PostgresTable& table, int version, bool* failed);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_TABLES_H_
