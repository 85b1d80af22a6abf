// What the host asks of an SQLite file beside its tables: whether the last
// run ended cleanly (a marker in the file's header, and a journal left
// behind), whether the file is whole (SQLite's integrity check), its size,
// and whether a failure was a full disk.
#ifndef KALVENOR_HOST_SQLITE_FILE_STATE_H_
#define KALVENOR_HOST_SQLITE_FILE_STATE_H_

#include <cstdint>
#include <string>

struct sqlite3;

namespace kalvenor::host {

// The run marker in the header's user_version: a host sets kSqliteRunning
// when it opens the file and kSqliteEndedCleanly when it closes it after
// its last commit. Any other value (a file of an older host, or one copied
// while a host ran) counts as not ended cleanly.
inline constexpr int kSqliteRunning = 1;
inline constexpr int kSqliteEndedCleanly = 2;

// Whether the error of db's last call was a full file system (SQLITE_FULL,
// or a write refused with ENOSPC or EDQUOT).
bool SqliteDiskFull(sqlite3* db);

// Whether a rollback journal stands beside the main database, i.e. a
// transaction of an earlier connection was cut short. Asked before the
// first read, which rolls it back.
bool SqliteJournalLeft(sqlite3* db);

// The size of the main database's open file (not of whatever its name
// stands for now); false when it cannot be told.
bool SqliteFileSize(sqlite3* db, int64_t* size);

// The run marker (user_version); false with SQLite's error in *error.
bool ReadSqliteMarker(sqlite3* db, int* marker, std::string* error);

// SQLite's integrity check of the whole file: every page, every B-tree and
// every index against its table. True when the file is whole; otherwise
// *problems holds the first of SQLite's findings (or the error that kept
// the check from running, *ran false then).
bool CheckSqliteIntegrity(sqlite3* db, std::string* problems, bool* ran);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SQLITE_FILE_STATE_H_
