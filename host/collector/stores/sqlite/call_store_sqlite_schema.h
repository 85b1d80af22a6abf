// The tables of the host's SQLite database, made when the file is new and
// checked when it is not: a calls table without the columns, their types or
// the unique key on the call's key would store a call twice, and a file that
// holds other programs' tables and no calls table is not the host's own.
#ifndef KALVENOR_HOST_CALL_STORE_SQLITE_SCHEMA_H_
#define KALVENOR_HOST_CALL_STORE_SQLITE_SCHEMA_H_

#include <string>

struct sqlite3;

namespace kalvenor::host {

// The schema version this host writes and reads.
inline constexpr int kSqliteSchemaVersion = 2;

// Creates what is missing and checks what is there, in one transaction; a
// file of version 1 (or of a host before the version table) is upgraded in
// place, and *note says so for the log (empty otherwise). False with the
// problem (a person must fix it: another file, the table as the host makes
// it, or a newer host), or with SQLite's error when the database could not
// be read or written (*foreign false then; *full when the file system is
// full).
bool PrepareSqliteSchema(sqlite3* db, std::string* problem, bool* foreign, std::string* note, bool* full);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_CALL_STORE_SQLITE_SCHEMA_H_
