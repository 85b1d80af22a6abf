// The tables of the PostgreSQL store, written once: the statements that
// make them, the check of tables found, and the upgrades from the older
// versions of the schema are all built from these records.
#ifndef KALVENOR_HOST_STORES_POSTGRES_POSTGRES_TABLES_H_
#define KALVENOR_HOST_STORES_POSTGRES_POSTGRES_TABLES_H_

#include <string>
#include <vector>

#include "host/collector/stores/postgres/postgres_connection.h"

namespace kalvenor::host {

// The schema version this host writes and reads.
inline constexpr int kSchemaVersion = 4;
// The version from which schema_version has its key.
inline constexpr int kVersionKeyedSince = 3;
// The version that the upgrade from version 1 reaches; the steps after it
// add the forms of the later versions.
inline constexpr int kVersion1UpgradeReaches = 3;

struct PostgresColumn {
  const char* name;
  const char* type;       // as format_type() spells it, which CREATE TABLE takes too
  bool not_null;
  const char* generated;  // "GENERATED ALWAYS AS IDENTITY", "DEFAULT now()", or null
};

// A unique key or a further index, under its own name: the names of the
// forms made by earlier versions stay as databases in the field have them.
struct PostgresIndex {
  const char* name;
  const char* columns;       // column list in the index's order
  int since;                 // the first version with it in this form
  bool nulls_not_distinct;   // a key that holds one row of NULLs only (PostgreSQL 15 on)
};

// A CHECK constraint.
struct PostgresCheck {
  const char* name;
  const char* condition;
  int since;
};

struct PostgresTable {
  const char* name;
  std::vector<PostgresColumn> columns;
  const char* primary_key;  // column list, or null
  std::vector<PostgresIndex> unique_keys;
  std::vector<PostgresIndex> indexes;
  std::vector<PostgresCheck> checks;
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

// A column list's names in its order.
std::vector<std::string> ColumnNames(const char* list);
// A column list's names, sorted and joined by commas: "a,b,c".
std::string SortedColumns(const char* list);

// Whether the server takes UNIQUE NULLS NOT DISTINCT (PostgreSQL 15 on);
// before it a key of that form is made as a plain one.
bool TakesNullsNotDistinct(const PostgresConnection& db);

// CREATE TABLE (and CREATE INDEX) for a table in this version's form.
std::string CreateTable(const PostgresTable& table, bool nulls_not_distinct);
// The clause that adds a key to a table: "CONSTRAINT name UNIQUE (...)".
std::string KeyClause(const PostgresIndex& key, bool nulls_not_distinct);
// CREATE INDEX for a further index of the table.
std::string CreateIndex(const PostgresTable& table, const PostgresIndex& index);

// Checks a table that exists against the form of version (1 to this one):
// every column with its type, the unique keys by their columns, and the
// further indexes by their columns in order and the CHECK constraints by
// their names, each from the version it came with. Empty when it fits;
// else what is wrong, or the database's error with *failed set.
std::string CheckTable(PostgresConnection& db, const PostgresTable& table, int version, bool* failed);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_STORES_POSTGRES_POSTGRES_TABLES_H_
